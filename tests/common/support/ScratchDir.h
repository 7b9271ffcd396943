// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <string>

namespace testsupport {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Without a trailing separator.
  const std::string& Path() const { return path_; }
  std::wstring WidePath() const;
  // Path() + "/" + relative.
  std::string Sub(const std::string& relative) const { return path_ + "/" + relative; }
  std::wstring WideSub(const std::string& relative) const;

 private:
  std::string path_;
};

// Writes text into a new file (creating missing folders).
void WriteFile(const std::string& path, const std::string& text = "x");
bool Exists(const std::string& path);
bool IsDir(const std::string& path);

}  // namespace testsupport
