// One fixture over both engines: each row starts the engine it names against
// the local service, whose pages are served over HTTPS from a folder of the
// test. Rows whose engine is not installed skip.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/LocalService.h"
#include "support/EngineFixture.h"

struct EngineRow {
  const char* name;
  const char* choice;  // KORVEL_BROWSER_ENGINE
  bool chromium;       // real pages: scripts run, painting is the page's own
};

extern const EngineRow kEngineRows[2];

// A loopback port with nothing listening on it.
int ClosedLoopbackPort();

class SharedEngineTest : public ::testing::TestWithParam<EngineRow> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the row's engine; trustServiceCa: the service's test CA is
  // trusted (else only the system's trust applies).
  void StartEngine(bool trustServiceCa = true);
  bool RunsPageScripts() const { return GetParam().chromium; }

  // A page written to the served folder, and its HTTPS address.
  std::string Page(const std::string& name, const std::string& html);
  std::string Url(const std::string& pathAndQuery) const { return svc_->HttpsUrl(pathAndQuery); }
  CefRefPtr<CefBrowser> Browse(const std::string& url, bool windowless = false);

  // Runs the UI loop until done() holds; false after the time limit.
  static bool PumpUntil(const std::function<bool()>& done, int seconds = 60);
  // done() holds within the limit and still holds after the engine has run
  // its queued work and the messages already read.
  bool Settled(const std::function<bool()>& done);
  bool Logged(const std::string& line) const { return Has(client_->log, line); }
  std::vector<std::string> Lines(const std::string& prefix) const;
  // Where a line sits in the client's log (the log's size when absent).
  size_t At(const std::string& line) const;
  // The page's own script calls window.<name>(args...) in the frame, each
  // argument a script literal: 'text' or an integer. The in-process engine,
  // which runs no scripts, calls the function through its hook.
  void CallFromPage(CefRefPtr<CefFrame> frame, const std::string& name, const std::vector<std::string>& args);

  // Requests under way at the service that carried key=... in their query.
  long ActiveRequests(const std::string& key) const;

  static bool Has(const std::vector<std::string>& log, const std::string& line);
  static std::string Dump(const std::vector<std::string>& log);

  std::filesystem::path dir_;
  std::unique_ptr<service::LocalService> svc_;
  CefRefPtr<TestApp> app_;
  CefRefPtr<RecordingClient> client_;
  bool started_ = false;
};
