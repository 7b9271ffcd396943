/*
 * Shows a dialog that starts a log upload and follows its progress. The first confirm click hands
 * the request to CLogUploadManager with three callbacks, which run on the upload thread and turn
 * into window messages, so the controls are touched only while the dialog handles its own
 * messages. ProcessWindowMessage routes those messages to the handlers that move the bar and
 * change the texts. The flags started_, otherUploadRunning_ and failed_ decide what later clicks
 * and the completion message do.
 */
#include "common/LogUpLoadDlg.h"

#include <cinttypes>
#include <cstdio>

#include "GLog.h"
#include "soui/SControls.h"
#include "soui/SMessageBox.h"

namespace {

WPARAM Low32Unsigned(std::int64_t value) { return static_cast<WPARAM>(static_cast<std::uint32_t>(value)); }
LPARAM Low32Signed(std::int64_t value) {
  return static_cast<LPARAM>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
}

// Waits for the UI thread at most the dialog's limit, gives up on a hung one.
void SendToDialog(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(dialog, msg, wp, lp, SMTO_ABORTIFHUNG, CLogUpLoadDlg::kSendTimeoutMs, &result);
}

}  // namespace

CLogUpLoadDlg::CLogUpLoadDlg(const LogUploadParams& params)
    : SOUI::SHostDialog(L"LAYOUT:XML_LIVE_UPLOADLOG"), params_(params) {}

// The callbacks capture the window handle and not the dialog object, so a late call from the
// upload thread reaches no member of a destroyed dialog.
LogUploadProgressCallback CLogUpLoadDlg::ProgressCallback(HWND dialog) {
  return [dialog](std::int64_t sent, std::int64_t total) {
    SendToDialog(dialog, kMsgProgress, Low32Unsigned(sent), Low32Signed(total));
  };
}

LogUploadCompletedCallback CLogUpLoadDlg::CompletedCallback(HWND dialog) {
  // Posted, not sent: the upload thread goes on at once to clear the manager's busy state instead
  // of waiting for the UI.
  return [dialog] { PostMessageW(dialog, kMsgCompleted, 0, 0); };
}

LogUploadFailedCallback CLogUpLoadDlg::FailedCallback(HWND dialog) {
  return [dialog](int) { SendToDialog(dialog, kMsgFailed, 0, 0); };
}

int CLogUpLoadDlg::Percentage(std::int64_t sent, std::int64_t total) {
  // Refusing sent >= total also keeps zero from being the divisor, as OnProgress passes no
  // negative count. 50 of 200 gives 25; 200 of 200 gives -1, so OnCompleted is what fills the bar.
  if (total < 0 || sent >= total) return -1;
  return static_cast<int>(sent * 100 / total);
}

BOOL CLogUpLoadDlg::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  switch (msg) {
    case WM_INITDIALOG:
      OnInit();
      res = TRUE;
      return TRUE;
    case kMsgProgress:
      // Sent as the low 32 bits: the count unsigned, the total signed.
      OnProgress(static_cast<std::int64_t>(static_cast<std::uint32_t>(wp)),
                 static_cast<std::int64_t>(static_cast<std::int32_t>(lp)));
      res = 0;
      return TRUE;
    case kMsgFailed:
      OnFailed();
      res = 0;
      return TRUE;
    case kMsgCompleted:
      OnCompleted();
      res = 0;
      return TRUE;
    default:
      return SOUI::SHostDialog::ProcessWindowMessage(hwnd, msg, wp, lp, res);
  }
}

BOOL CLogUpLoadDlg::_HandleEvent(SOUI::EventArgs* evt) {
  if (evt->GetID() == SOUI::EVT_CMD) {
    if (evt->nameFrom == L"btn_confirm") {
      OnConfirm();
      return TRUE;
    }
    if (evt->nameFrom == L"btn_close") {
      OnCloseClicked();
      return TRUE;
    }
  }
  return SOUI::SHostDialog::_HandleEvent(evt);
}

void CLogUpLoadDlg::OnInit() {
  SOUI::SWindow* root = GetRoot();
  if (!root) return;
  progress_ = root->FindChildByName2<SOUI::SProgress>(L"upload_progress");
  textMsg_ = root->FindChildByName(L"text_msg");
  textConfirm_ = root->FindChildByName(L"text_confirm");
  // The range matches the whole percentages that Percentage returns.
  if (progress_) progress_->SetRange(0, 100);
}

void CLogUpLoadDlg::SetText(SOUI::SWindow* window, const wchar_t* text) {
  if (window) window->SetWindowText(text);
}

void CLogUpLoadDlg::OnConfirm() {
  // Only the first click starts an upload; later ones can only close the dialog.
  if (!started_) {
    started_ = true;
    CLogUploadManager& manager = CLogUploadManager::GetInstance();
    // A request made while another upload runs is dropped by the manager.
    otherUploadRunning_ = manager.IsBusy();
    // IsBusy has to be asked before this call, since afterwards this dialog's own upload would
    // count as the other one.
    manager.Start(params_, ProgressCallback(m_hWnd), CompletedCallback(m_hWnd), FailedCallback(m_hWnd));
    SetText(textMsg_, L"@string/live_uploadlog_upload_started");
    return;
  }
  if (!otherUploadRunning_) EndDialog(0);
}

void CLogUpLoadDlg::OnCloseClicked() {
  // Closing is immediate unless another upload was running at the start; then the user has to
  // agree first.
  if (!otherUploadRunning_) {
    EndDialog(0);
    return;
  }
  if (SOUI::SMessageBox(m_hWnd, L"@string/live_msg_uploadingLog_confirm_to_close",
                        L"@string/live_msg_uploadingLog_confirm_title", MB_OKCANCEL) == IDOK)
    EndDialog(0);
}

void CLogUpLoadDlg::ShowPercentage(int percent) {
  SetText(textMsg_, L"@string/live_uploadlog_uploading");
  if (progress_) progress_->SetValue(percent);
}

void CLogUpLoadDlg::OnProgress(std::int64_t sent, std::int64_t total) {
  const int percent = Percentage(sent, total);
  if (percent < 0) return;
  // The longest line takes 23 characters of text, two numbers of up to 20 digits, a slash and the
  // terminator: 65 in all.
  char line[96];
  std::snprintf(line, sizeof line, "transfered/transfered: %" PRIu64 "/%" PRIu64, static_cast<std::uint64_t>(sent),
                static_cast<std::uint64_t>(total));
  GLog::InfoLog(line);
  ShowPercentage(percent);
}

void CLogUpLoadDlg::OnCompleted() {
  // A failure already shown keeps its text; the bar still goes to the end.
  if (progress_) progress_->SetValue(100);
  if (!failed_) SetText(textMsg_, L"@string/live_uploadlog_upload_completed");
  SetText(textConfirm_, L"@string/live_uploadlog_btn_confirm_close");
}

void CLogUpLoadDlg::OnFailed() {
  failed_ = true;
  SetText(textMsg_, L"@string/live_uploadlog_upload_failed");
  SetText(textConfirm_, L"@string/live_uploadlog_btn_confirm_close");
}
