// Animated PNG: the decoder (our own chunk walk over libpng, which has no
// animation support here) and the toolkit's "apng" skin built on it.
// Frames are composed at load, so drawing frame i is one bitmap draw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "soui/SSkinPool.h"

namespace SOUI {

// Bounds for files that come from the network: a larger image, more frames or
// more composed pixels than this fail the load rather than exhaust memory.
struct ApngLimits {
  std::uint32_t maxSide = 4096;
  std::uint32_t maxFrames = 1000;
  std::size_t maxComposedBytes = std::size_t{256} << 20;
};

struct ApngFrame {
  SAutoRefPtr<IBitmap> picture;  // the whole canvas after this frame, BGRA
  int delayHundredths = 0;       // as the file gives it; 0 may mean "as fast as possible"
};

struct ApngImage {
  int width = 0;
  int height = 0;
  std::vector<ApngFrame> frames;  // at least one after a successful decode
};

// Decodes PNG bytes into composed frames. A plain PNG, or an animation whose
// animation chunks are damaged or inconsistent, gives its default image as one
// frame. False (with the reason in *why) for bytes that are not a PNG, a
// damaged default image, or anything over the limits.
bool DecodeApng(const std::string& bytes, ApngImage* out, std::string* why = nullptr,
                const ApngLimits& limits = ApngLimits());

// The "apng" skin: one state per frame. "src" names a file path or a resource
// ("IMG:name"); "filterLevel" is kept for the renderer. UI thread only.
class SSkinAPNG : public SSkinObjBase {
 public:
  SOUI_CLASS_NAME(SSkinAPNG, SSkinObjBase, L"apng")

  // Loads the animation at path; false for a missing, oversized or invalid
  // file, which leaves the skin as it was.
  BOOL LoadFromFile(const SStringW& path);
  // Loads from bytes already in memory (a resource).
  BOOL LoadFromMemory(const std::string& bytes);

  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  SIZE GetSkinSize() const override;
  BOOL IgnoreState() const override { return FALSE; }
  int GetStates() const override { return static_cast<int>(frames_.size()); }
  // Delay of frame i in hundredths of a second; -1 when there are fewer than
  // two frames or i is out of range.
  int GetFrameDelay(int i) const;
  const SStringW& FilterLevel() const { return filterLevel_; }
  const std::vector<ApngFrame>& Frames() const { return frames_; }

 protected:
  void _DrawByIndex(IRenderTarget* rt, LPCRECT rc, int state, BYTE alpha) override;
  void _Scale(ISkinObj* target, int scale) override;

 private:
  std::vector<ApngFrame> frames_;
  SIZE size_{0, 0};
  SStringW filterLevel_;
};

}  // namespace SOUI
