// A window drawing a ring-progress skin with a start and a sweep angle: the
// countdown ring of the raise-hand wait. UI thread only.
#pragma once

#include "shell/SSkinRingProgress.h"
#include "soui/SWindow.h"

class CRingProgress : public SOUI::SWindow {
  SOUI_CLASS_NAME(CRingProgress, SOUI::SWindow, L"ringProgress")

 public:
  struct Angles {
    float start = 0;
    float sweep = 0;
  };
  // The ring of a countdown of totalMs with remainingMs left: it starts at the
  // top and shrinks clockwise from a full circle to nothing. Remaining time
  // outside 0..total is held at its end, so a late call never sweeps
  // backwards.
  static Angles CountdownAngles(long long totalMs, long long remainingMs);

  // "skin" as every window takes it; a skin of the ring-progress class also
  // becomes the ring.
  HRESULT SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL loading) override;
  // Gives both angles (degrees) to the ring, when there is one; repaints.
  void SetAngles(float start, float sweep);
  SOUI::SSkinRingProgress* GetRingSkin() const { return ring_; }

 private:
  SOUI::SSkinRingProgress* ring_ = nullptr;  // the window's own skin_, or null
};
