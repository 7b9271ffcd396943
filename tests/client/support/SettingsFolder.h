// A folder of the test's own for a settings file, made empty and removed
// again, and the process-wide settings object back at its defaults.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/ConfigIni.h"
#include "shared/TestFolder.h"

namespace settings_test {

class SettingsFolder {
 public:
  SettingsFolder() {
    dir_ = std::filesystem::temp_directory_path() /
           korvel_test::TestFolderName("korvel-settings-");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    *CConfigIni::GetInstance() = CConfigIni();
  }
  ~SettingsFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  SettingsFolder(const SettingsFolder&) = delete;
  SettingsFolder& operator=(const SettingsFolder&) = delete;

  const std::filesystem::path& Dir() const { return dir_; }
  std::wstring ConfigPath() const { return (dir_ / "config.dat").wstring(); }

 private:
  std::filesystem::path dir_;
};

}  // namespace settings_test
