// The update dialogs: CNewUpdateDlg offers an optional update; UpdateWndEx
// downloads the updater into a fresh private folder on its own thread, shows
// the progress, lets the user cancel, checks the file and starts it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "common/HttpTransfer.h"
#include "client/VersionUpdateInfo.h"
#include "common/TestMode.h"
#include "soui/SHostWnd.h"

namespace SOUI {
class SProgress;
}

namespace KorvelClient {

class SealedImage;

// UI thread only. Ends with 1 for "btn_updateNow", 2 for "btn_updateLater"
// and "btn_close".
class CNewUpdateDlg : public SOUI::SHostDialog {
 public:
  explicit CNewUpdateDlg(const std::wstring& versionText);
  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;
  BOOL _HandleEvent(SOUI::EventArgs* evt) override;

 private:
  void OnInitDialog();
  std::wstring versionText_;
};

// Created, run and destroyed on the UI thread; the download thread touches
// only the progress holder (its own lock), the atomics and outcome_ (written
// before running_ drops, read after). It always ends with 2, after the
// download thread has finished; what went wrong is shown by the UI thread.
class UpdateWndEx : public SOUI::SHostDialog, public Korvel::CPluginItemData {
 public:
  static constexpr UINT_PTR kTimerId = 1001;
  static constexpr UINT kTimerMs = 200;

  // (url, cookie, path, progress function, its user value, abort flag) ->
  // the transfer's result code (0 success, 42 aborted).
  using DownloadFunc = std::function<int(const std::string&, const std::string&, const std::wstring&,
                                         HttpProgressFunc, void*, const std::atomic<bool>*)>;
  // (owner, message, OK text, cancel text) -> 1 when the user confirms.
  using ConfirmFunc = std::function<INT_PTR(HWND, const std::wstring&, const std::wstring&, const std::wstring&)>;
  // Seams for the pieces the dialog does not own; empty ones take the real
  // transfer, the quit dialog's confirmation, and no pause before the start.
  struct Seams {
    DownloadFunc download;
    ConfirmFunc confirm;
    // Download thread, between the checks and the start (tests change the
    // file on disk there).
    std::function<void(const std::wstring& path)> beforeStart;
    // Starts the checked bytes (StartSealedImage when empty).
    std::function<bool(const SealedImage&, const std::wstring& path, std::string* error)> start;
  };

  enum class Outcome { None, Started, DownloadFailed, Canceled, Refused, CannotStart };

  // The offer of the run data (mode 1 optional, 2 forced, 0 taken as 1; the
  // updater's address, extra text sent as its cookie, and its MD5).
  UpdateWndEx();
  explicit UpdateWndEx(const VersionUpdateInfo& offer, Seams seams = {});
  ~UpdateWndEx() override;

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;
  BOOL _HandleEvent(SOUI::EventArgs* evt) override;

  // The transfer's progress function (download thread).
  static int OnProgress(std::int64_t total, std::int64_t received, const char* speed, void* user);
  // received * 100 / total in 64 bits, within 0..100; 0 without a total.
  static int PercentOf(std::int64_t received, std::int64_t total);

  void OnTimer();
  void OnBtnCancel();

  Outcome GetOutcome() const { return outcome_.load(); }
  bool IsRunning() const { return running_.load(); }
  bool IsCanceled() const { return cancel_.load(); }
  // The private folder and file of this run (empty before the thread made it).
  std::wstring UpdaterPath() const;

 private:
  void OnInitDialog();
  void DownloadThread();
  bool DownLoadFile(const std::wstring& path);
  bool InstallFile(const std::wstring& path);
  void Refuse(const std::wstring& path, const char* line);
  void JoinThread();

  VersionUpdateInfo offer_;
  Seams seams_;
  std::atomic<bool> running_{false};
  std::atomic<bool> cancel_{false};
  std::atomic<Outcome> outcome_{Outcome::None};
  std::thread thread_;
  std::wstring folder_;  // written by the download thread before it reads the path back
  mutable std::mutex folderMutex_;
  SOUI::SProgress* progress_ = nullptr;
  SOUI::SWindow* percentText_ = nullptr;
  SOUI::SWindow* infoText_ = nullptr;
  bool errorShown_ = false;
};

}  // namespace KorvelClient
