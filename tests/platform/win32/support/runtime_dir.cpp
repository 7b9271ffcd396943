// Every process of this test binary uses a private runtime folder and user
// data folder, made before
// main, so parallel test runs never see each other's windows or mutexes; the
// helper processes inherit it through the environment.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace wintest {
namespace {

struct PrivateRuntimeDir {
  PrivateRuntimeDir() {
    char path[] = "/tmp/korvel-win32-test-XXXXXX";
    if (mkdtemp(path)) {
      dir = path;
      setenv("KORVEL_RUNTIME_DIR", path, 1);
      userDir = dir + "/user";
      setenv("KORVEL_USER_DIR", userDir.c_str(), 1);
    }
  }
  ~PrivateRuntimeDir() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  std::string userDir;
};

PrivateRuntimeDir g_dir;

}  // namespace

const std::string& TestRuntimeDir() { return g_dir.dir; }
const std::string& TestUserDir() { return g_dir.userDir; }

}  // namespace wintest
