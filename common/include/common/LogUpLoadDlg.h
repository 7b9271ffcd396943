// The log upload dialog: starts a log upload with its confirm button and
// shows the upload's progress, completion or failure. Closing it does not
// stop the upload; later news of that upload no longer reaches it.
#pragma once

#include "common/LogUpload.h"
#include "soui/SHostWnd.h"

namespace SOUI {
class SProgress;
}

// UI thread only. The upload's callbacks run on the upload thread and reach
// the dialog only as messages to its window handle.
class CLogUpLoadDlg : public SOUI::SHostDialog {
 public:
  static constexpr UINT kMsgProgress = 1200;   // wParam sent, lParam total (low 32 bits)
  static constexpr UINT kMsgFailed = 1201;
  static constexpr UINT kMsgCompleted = 1202;
  static constexpr UINT kSendTimeoutMs = 5000;

  explicit CLogUpLoadDlg(const LogUploadParams& params);

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;
  BOOL _HandleEvent(SOUI::EventArgs* evt) override;

  // The callbacks for CLogUploadManager::Start. They hold the window handle
  // only: a message to a closed dialog's handle goes nowhere.
  static LogUploadProgressCallback ProgressCallback(HWND dialog);
  static LogUploadCompletedCallback CompletedCallback(HWND dialog);
  static LogUploadFailedCallback FailedCallback(HWND dialog);

  // Percentage of sent in total, in 64 bits; -1 when it shows nothing.
  static int Percentage(std::int64_t sent, std::int64_t total);

 private:
  void OnInit();
  void OnConfirm();
  void OnCloseClicked();
  void OnProgress(std::int64_t sent, std::int64_t total);
  void OnCompleted();
  void OnFailed();
  void ShowPercentage(int percent);
  void SetText(SOUI::SWindow* window, const wchar_t* text);

  SOUI::SProgress* progress_ = nullptr;
  SOUI::SWindow* textMsg_ = nullptr;
  SOUI::SWindow* textConfirm_ = nullptr;
  bool otherUploadRunning_ = false;
  bool started_ = false;
  bool failed_ = false;
  LogUploadParams params_;
};
