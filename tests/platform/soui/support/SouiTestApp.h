// Test fixture pieces: an application object, resources from memory, and a
// root window inside a plain container.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "soui/SApp.h"

namespace soui_testing {

// Builds pack bytes from (type, name) -> content.
std::string MakePack(const std::map<std::pair<std::string, std::string>, std::string>& entries);

// A provider serving the given resources.
SOUI::SResProviderPack* MakeProvider(const std::map<std::pair<std::string, std::string>, std::string>& entries);

class SouiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Adds resources and reads their UI definition ("uidef:xml_init" when present).
  void AddResources(const std::map<std::pair<std::string, std::string>, std::string>& entries);
  // The application made anew with this render factory (null: the recorder's).
  void UseRenderFactory(SOUI::IRenderFactory* factory);
  // A root window at (0, 0, w, h) in the test container.
  SOUI::SWindow* MakeRoot(int w = 200, int h = 100);

  std::unique_ptr<SOUI::SApplication> app_;
  SOUI::SwndContainerImpl host_;
  SOUI::SAutoRefPtr<SOUI::SWindow> root_;
};

}  // namespace soui_testing
