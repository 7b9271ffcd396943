// A whole settings file of any content loaded from disk. The first byte picks
// how the rest reaches the file: as it stands, or enciphered by a save so the
// parser behind the decipher step sees the fuzzed text. A loaded file saved
// again must load to the same settings.
#include <cstdint>
#include <string>

#include "common/ConfigIni.h"
#include "common/Convert.h"
#include "support/FuzzSupport.h"

namespace {

// Saves a given text the way the settings are saved.
class RawText : public CConfigIni {
 public:
  RawText(std::string text, const std::wstring& path) : text_(std::move(text)) { m_path = path; }
  bool Serialise(std::string& text) override {
    text = text_;
    return true;
  }

 private:
  std::string text_;
};

std::string Settings(CConfigIni& config) {
  std::string text;
  config.Serialise(text);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const bool encipher = in.Byte() & 1;
  const std::string body = in.Rest();
  const std::string path = fuzz::ScratchFolder() + "/config.dat";
  const std::wstring widePath = Utf8StringToWide(path);
  std::remove(path.c_str());
  if (encipher) {
    RawText(body, widePath).Save();
  } else if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(body.data(), 1, body.size(), f);
    std::fclose(f);
  }

  CConfigIni loaded;
  if (!loaded.Load(widePath)) return 0;
  const std::string settings = Settings(loaded);
  loaded.Save();

  CConfigIni reloaded;
  FUZZ_CHECK(reloaded.Load(widePath));
  FUZZ_CHECK(Settings(reloaded) == settings);
  return 0;
}
