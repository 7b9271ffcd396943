/*
 * Saves a window as a PNG named after a stage, only when an environment variable names the folder.
 */
#include "ui/LivePictures.h"

#include <cstdlib>

#include "GLog.h"
#include "soui/SPicture.h"

std::string LivePicturesDir() {
  const char* dir = std::getenv("KORVEL_PICTURES_DIR");
  return dir ? std::string(dir) : std::string();
}

void SaveLiveWindowPicture(HWND hwnd, const std::string& stage, HWND over) {
  const std::string dir = LivePicturesDir();
  // An unset variable arrives here as an empty string, which turns pictures off.
  if (dir.empty() || hwnd == nullptr) return;
  const std::string path = dir + "/" + stage + ".png";
  // The renderer logs why a picture could not be written.
  if (SOUI::SaveWindowPicture(hwnd, path, {over})) GLog::InfoLogFmt("live window picture %s", path.c_str());
}
