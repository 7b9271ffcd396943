// Names a download gets from outside: the server's Content-Disposition as the
// engine reads it, and the name the page suggests, which the browser client
// turns into a path in the user's documents folder. The input is the header,
// a 0x01 byte, then the suggested name.
#include <stdlib.h>

#include <cstdint>
#include <string>

#include "Fetch.h"
#include "browser/Browser.h"
#include "support/FuzzSupport.h"
#include "win32/env.h"

namespace {

class PathCatcher : public CefBeforeDownloadCallback {
 public:
  void Continue(const CefString& path, bool) override {
    ++calls;
    this->path = path.ToWString();
  }
  int calls = 0;
  std::wstring path;
};

std::wstring Documents() {
  wchar_t folder[MAX_PATH] = {0};
  if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_PERSONAL, TRUE)) return std::wstring();
  std::wstring out(folder);
  if (!out.empty() && out.back() != L'/') out += L"/";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The documents folder is made below the scratch folder.
  setenv("HOME", fuzz::ScratchFolder().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const std::string header = in.Until('\x01');
  const std::string suggested = in.Rest();

  std::string fileName;
  if (cef_engine::IsAttachment(header, fileName)) {
    FUZZ_CHECK(fileName.find_first_of("/\\") == std::string::npos);
  } else {
    FUZZ_CHECK(fileName.empty());
  }

  static const std::wstring documents = Documents();
  CefRefPtr<Korvel::Browser> browser = new Korvel::Browser();
  CefRefPtr<PathCatcher> catcher = new PathCatcher();
  browser->OnBeforeDownload(nullptr, nullptr, CefString(suggested), catcher.get());
  FUZZ_CHECK(catcher->calls == 1);
  if (!catcher->path.empty()) {
    // Always one plain name inside the documents folder.
    FUZZ_CHECK(!documents.empty() && catcher->path.compare(0, documents.size(), documents) == 0);
    const std::wstring name = catcher->path.substr(documents.size());
    FUZZ_CHECK(!name.empty() && name != L"." && name != L"..");
    FUZZ_CHECK(name.find_first_of(L"/\\") == std::wstring::npos);
  }
  return 0;
}
