// Each test process of this program gets a browser cache root of its own:
// ctest runs them in parallel, and one clearing the root must not race
// another making it.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "browser/CefLoad.h"

namespace {

struct PrivateCacheRoot {
  PrivateCacheRoot()
      : folder(std::filesystem::temp_directory_path() / ("korvel-browser-cache-" + std::to_string(::getpid()))) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    Korvel::CefLoad::SetCacheRootForTesting((folder / "cache").wstring());
  }
  ~PrivateCacheRoot() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::filesystem::path folder;
};

const PrivateCacheRoot g_root;

}  // namespace
