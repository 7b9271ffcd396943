#include "ui/LivePictures.h"

#include <cstdlib>

#include "GLog.h"

std::string LivePicturesDir() {
  const char* dir = std::getenv("KORVEL_PICTURES_DIR");
  return dir ? std::string(dir) : std::string();
}

void SaveLiveWindowPicture(HWND hwnd, const char* stage) {
  const std::string dir = LivePicturesDir();
  if (dir.empty() || hwnd == nullptr) return;
  const std::string path = dir + "/" + stage + ".png";
  GLog::InfoLogFmt("live window picture %s: no renderer yet", path.c_str());
}
