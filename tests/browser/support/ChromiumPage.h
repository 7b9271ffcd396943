// The browser layer over the Chromium engine against the local service: the
// programs' own application, a Browser on a page window double, and the
// service's pages written to a folder of the test. Skips when Chromium is
// not installed.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/Browser.h"
#include "service/LocalService.h"
#include "support/FakePage.h"

// The real client, noting which frame each bridge message came from.
class FrameNotingBrowser : public Korvel::Browser {
 public:
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override;
  std::vector<std::string> frames;
};

class ChromiumPageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the engine; false (with a failure) when it did not.
  void StartEngine();
  void StopEngine();
  // A Browser on page_ and sink_; made by SetUp.
  void MakeBrowser();
  void Write(const std::string& name, const std::string& html);
  void Load(const std::string& url);
  // The service's page under the trusted host name.
  std::string Trusted(const std::string& path) const;

  static bool PumpUntil(const std::function<bool()>& done, int seconds = 60);
  bool LoadEnded() const;
  // The page told this title.
  bool Titled(const std::wstring& title) const;
  static std::string Dump(const std::vector<std::string>& lines);

  std::filesystem::path dir_;
  std::unique_ptr<service::LocalService> svc_;
  bool started_ = false;
  FakePage page_;
  FakeSink sink_;
  CefRefPtr<FrameNotingBrowser> browser_;
};

// Processes below root (at any depth) whose command line holds arg.
std::vector<pid_t> DescendantsWith(pid_t root, const std::string& arg);
