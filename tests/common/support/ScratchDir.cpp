/*
 * Creates a uniquely named folder under the system's temporary directory and deletes it with its
 * contents on destruction, with helpers to write and probe files. An empty path_ means creation
 * failed, and the destructor then touches nothing.
 */
#include "support/ScratchDir.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace testsupport {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "korvel-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the string itself becomes the path.
  if (mkdtemp(pattern.data())) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // Read-only entries must be writable again before they can go.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Changing a symlink's permissions would reach its target, perhaps outside this folder.
    if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::wstring ScratchDir::WidePath() const { return fs::path(path_).wstring(); }
std::wstring ScratchDir::WideSub(const std::string& relative) const { return fs::path(Sub(relative)).wstring(); }

void WriteFile(const std::string& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream(path, std::ios::binary) << text;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // Doesn't follow links, so a dangling one exists; IsDir does follow them.
  return fs::exists(fs::symlink_status(path, ec));
}

bool IsDir(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace testsupport
