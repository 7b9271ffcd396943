/*
 * Offers an update and then fetches, checks and starts the updater behind a progress window. A
 * worker thread downloads the updater and its detached signature into a fresh private folder,
 * loads the updater into a sealed image, and starts that image only if MD5 and signature both
 * match. The UI thread never waits on the transfer: a timer polls the shared state, draws progress
 * and, once running_ turns false, joins the thread and ends the dialog. Cancelling only raises a
 * flag, which the worker notices between steps and in its progress callback.
 */
#include "client/UpdateDlg.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>

#include "GLog.h"
#include "client/DataCenter.h"
#include "client/SControlCenter.h"
#include "client/SettingsDialogs.h"
#include "client/UpdaterFile.h"
#include "common/AppPaths.h"
#include "common/MD5.h"
#include "files/SafeFiles.h"
#include "soui/SControls.h"
#include "soui/SMessageBox.h"
#include "win32/textconv.h"

namespace KorvelClient {

namespace {

// Takes the bare string name and adds the "@string/" prefix itself, so callers must not pass it.
std::wstring Resolve(const wchar_t* id) {
  return SOUI::SResProviderMgr::Strings().Resolve(SOUI::SStringW(L"@string/") + id).c_str();
}

bool SameDigest(const std::wstring& a, const std::wstring& b) {
  // An empty digest matches nothing, not even another empty one, so an offer without an MD5 is
  // refused. Case is ignored: "AB12" equals "ab12".
  if (a.empty() || a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

void RemoveFile(const std::wstring& path) {
  std::error_code ec;
  // The error_code form does not throw on a failed removal, and a missing file is no error, so
  // callers need not check what exists.
  std::filesystem::remove(win32::Utf8FromWide(path), ec);
}

INT_PTR ConfirmWithQuitDlg(HWND owner, const std::wstring& message, const std::wstring& okText,
                          const std::wstring& cancelText) {
  CQuitDlg dlg(message, okText, cancelText);
  return dlg.DoModal(owner);
}

int RealDownload(const std::string& url, const std::string& cookie, const std::wstring& path, HttpProgressFunc progress,
                 void* user, const std::atomic<bool>* abort) {
  return HttpDownloadToFile(url, cookie, path, user, progress, abort);
}

// libcurl's CURLE_ABORTED_BY_CALLBACK, the result when a progress function returns non-zero.
constexpr int kAborted = 42;

// The signature's address: the updater's path plus ".sig", query kept.
std::string SignatureUrlOf(const std::string& url) {
  // The suffix has to go before the query or fragment, whichever comes first: "up.bin?x=1" becomes
  // "up.bin.sig?x=1". Appended at the end it would change the query and still name the updater.
  const size_t end = url.find_first_of("?#");
  if (end == std::string::npos) return url + ".sig";
  return url.substr(0, end) + ".sig" + url.substr(end);
}

}  // namespace

// ---- CNewUpdateDlg ----

CNewUpdateDlg::CNewUpdateDlg(const std::wstring& versionText)
    : SOUI::SHostDialog(L"LAYOUT:XML_NEWUPDATE"), versionText_(versionText) {}

BOOL CNewUpdateDlg::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  if (msg == WM_INITDIALOG) {
    OnInitDialog();
    res = TRUE;
    return TRUE;
  }
  return SOUI::SHostDialog::ProcessWindowMessage(hwnd, msg, wp, lp, res);
}

void CNewUpdateDlg::OnInitDialog() {
  SOUI::SWindow* root = GetRoot();
  if (!root) return;
  if (SOUI::SWindow* text = root->FindChildByName(L"textVersion"))
    text->SetWindowText(CAboutDlg::FormatOne(Resolve(L"newupdate_verdes_format"), versionText_).c_str());
}

BOOL CNewUpdateDlg::_HandleEvent(SOUI::EventArgs* evt) {
  if (evt->GetID() == SOUI::EVT_CMD) {
    if (evt->nameFrom == L"btn_updateNow") {
      // The dialog result carries the choice: 1 for updating now, 2 for later, with the close
      // button counted as later.
      EndDialog(1);
      return TRUE;
    }
    if (evt->nameFrom == L"btn_updateLater" || evt->nameFrom == L"btn_close") {
      EndDialog(2);
      return TRUE;
    }
  }
  return SOUI::SHostDialog::_HandleEvent(evt);
}

// ---- UpdateWndEx ----

namespace {
VersionUpdateInfo OfferOfRunData() {
  // Without a current data centre the window gets a default-made offer instead of dereferencing
  // null.
  CDataCenter* data = SControlCenter::CurrentDataCenter();
  return data ? data->GetUpdateInfo() : VersionUpdateInfo{};
}
}  // namespace

UpdateWndEx::UpdateWndEx() : UpdateWndEx(OfferOfRunData()) {}

UpdateWndEx::UpdateWndEx(const VersionUpdateInfo& offer, Seams seams)
    : SOUI::SHostDialog(L"LAYOUT:XML_PROGRESS"), offer_(offer), seams_(std::move(seams)) {
  // Each step the caller left empty gets the real implementation, so one can be replaced without
  // supplying the others. beforeStart gets no default and is therefore tested before use.
  if (!seams_.download) seams_.download = RealDownload;
  if (!seams_.confirm) seams_.confirm = ConfirmWithQuitDlg;
  if (!seams_.start)
    seams_.start = [](const SealedImage& image, const std::wstring& path, std::string* error) {
      pid_t pid = -1;
      if (!StartSealedImage(image, path, &pid, error)) return false;
      GLog::InfoLogFmt("UpdateWndEx::InstallFile started (pid %d)\n", static_cast<int>(pid));
      return true;
    };
}

UpdateWndEx::~UpdateWndEx() {
  // A dialog torn down early still never leaves its thread behind.
  cancel_ = true;
  // The flag goes up first so that a running transfer stops at its next check; otherwise the join
  // could last as long as the download. Destroying a std::thread that is still joinable would end
  // the process.
  JoinThread();
}

void UpdateWndEx::JoinThread() {
  // The joinable test lets both OnTimer and the destructor call this, whichever comes first.
  if (thread_.joinable()) thread_.join();
}

std::wstring UpdateWndEx::UpdaterPath() const {
  // The worker writes folder_ while other threads may ask for the path, hence the lock. Before the
  // folder exists the result is empty.
  std::lock_guard<std::mutex> lock(folderMutex_);
  if (folder_.empty()) return L"";
  return folder_ + L"/" + kUpdaterFileName;
}

BOOL UpdateWndEx::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  if (msg == WM_INITDIALOG) {
    OnInitDialog();
    res = TRUE;
    return TRUE;
  }
  if (msg == WM_TIMER && wp == kTimerId) {
    OnTimer();
    res = 0;
    return TRUE;
  }
  // Closing from outside is a cancel: the window still ends only after its
  // thread, so a failure is never left unshown.
  if (msg == WM_CLOSE && running_) {
    OnBtnCancel();
    res = 0;
    return TRUE;
  }
  return SOUI::SHostDialog::ProcessWindowMessage(hwnd, msg, wp, lp, res);
}

BOOL UpdateWndEx::_HandleEvent(SOUI::EventArgs* evt) {
  if (evt->GetID() == SOUI::EVT_CMD && evt->nameFrom == L"btn_cancel_up") {
    OnBtnCancel();
    return TRUE;
  }
  return SOUI::SHostDialog::_HandleEvent(evt);
}

void UpdateWndEx::OnInitDialog() {
  if (SOUI::SWindow* root = GetRoot()) {
    progress_ = root->FindChildByName2<SOUI::SProgress>(L"download_progress");
    percentText_ = root->FindChildByName(L"text_download_percent");
    infoText_ = root->FindChildByName(L"text_download_info");
  }
  // The range matches PercentOf, so OnTimer can pass the percentage on unchanged. Layout children
  // may be missing, which is why each pointer is tested before use.
  if (progress_) progress_->SetRange(0, 100);
  SetTransferText(0, 0, 0, L"");
  if (thread_.joinable()) return;  // one download per window
  // Set before the thread exists. If it were set afterwards, a worker that failed quickly could
  // have its false overwritten, and the timer would then wait for ever.
  running_ = true;
  thread_ = std::thread([this] { DownloadThread(); });
  SetTimer(kTimerId, kTimerMs);
}

int UpdateWndEx::PercentOf(std::int64_t received, std::int64_t total) {
  // An unknown size shows as 0 percent rather than dividing by zero. Division rounds down, so 199
  // of 200 gives 99 and 100 appears only when everything has arrived.
  if (total <= 0 || received <= 0) return 0;
  if (received >= total) return 100;
  return static_cast<int>(received * 100 / total);
}

int UpdateWndEx::OnProgress(std::int64_t total, std::int64_t received, const char* speed, void* user) {
  auto* self = static_cast<UpdateWndEx*>(user);
  // Once cancelled, the cancel text stays and the transfer stops.
  if (self->cancel_) return 1;
  self->SetTransferText(PercentOf(received, total), received, total, win32::WideFromUtf8(speed ? speed : ""));
  // The flag is read again because a cancel may arrive while the text is being set; a non-zero
  // return tells the transfer to stop.
  return self->cancel_ ? 1 : 0;
}

void UpdateWndEx::DownloadThread() {
  std::string error;
  const std::wstring folder = MakeFreshPrivateFolder(CAppPaths::GetInstance().GetDownloadDir(), &error);
  if (folder.empty()) {
    GLog::ErrorLogFmt("UpdateWndEx::DownLoadFile no private folder: %s", error.c_str());
    outcome_ = Outcome::DownloadFailed;
  } else {
    {
      // The inner scope releases the lock before UpdaterPath takes the same mutex, which is not
      // recursive and would deadlock.
      std::lock_guard<std::mutex> lock(folderMutex_);
      folder_ = folder;
    }
    const std::wstring path = UpdaterPath();
    if (DownLoadFile(path)) InstallFile(path);
  }
  // Must stay the last step: OnTimer takes false to mean that outcome_ is final and the join will
  // be short.
  running_ = false;
}

bool UpdateWndEx::DownLoadFile(const std::wstring& path) {
  GLog::InfoLog("UpdateWndEx::DownLoadFile begin\n");
  const std::string url = win32::Utf8FromWide(offer_.downloadUrl);
  const std::string cookie = win32::Utf8FromWide(offer_.extraText);
  const int result = seams_.download(url, cookie, path, &UpdateWndEx::OnProgress, this, &cancel_);
  std::error_code ec;
  // Checked before the result code, so a transfer that left no file ends here whatever code it
  // returned; the flag then tells a cancel from a failure.
  if (!std::filesystem::exists(win32::Utf8FromWide(path), ec)) {
    GLog::InfoLog("UpdateWndEx::DownLoadFile download failed\n");
    outcome_ = cancel_ ? Outcome::Canceled : Outcome::DownloadFailed;
    return false;
  }
  // The abort flag ends a transfer whose size is not known too; it reports
  // libcurl's own aborted code, taken here like the progress function's.
  if (result == kAborted || cancel_) {
    GLog::InfoLog("UpdateWndEx::DownLoadFile user canceled\n");
    outcome_ = Outcome::Canceled;
    return false;
  }
  GLog::InfoLog("UpdateWndEx::DownLoadFile end\n");
  // Tested after the cancel case, so a user's abort, which also gives a non-zero result, is not
  // recorded as a failed download.
  if (result != 0) {
    outcome_ = Outcome::DownloadFailed;
    return false;
  }
  // The detached signature lies beside the updater at the same address.
  std::wstring signaturePath = path.substr(0, path.size() - std::wcslen(kUpdaterFileName)) + kUpdaterSignatureName;
  // A signature is small: a reply announcing more is cut off unread.
  const HttpProgressFunc bounded = [](std::int64_t total, std::int64_t done, const char*, void*) {
    // The total catches a reply that announces its size, the running count one that does not. A
    // signature of exactly kMaxSignatureBytes still passes.
    return total > kMaxSignatureBytes || done > kMaxSignatureBytes ? 1 : 0;
  };
  const int signatureResult = seams_.download(SignatureUrlOf(url), cookie, signaturePath, bounded, nullptr, &cancel_);
  if (cancel_) {
    GLog::InfoLog("UpdateWndEx::DownLoadFile user canceled\n");
    outcome_ = Outcome::Canceled;
    return false;
  }
  if (signatureResult != 0) {
    // Unsigned: InstallFile finds no signature and refuses.
    GLog::InfoLogFmt("UpdateWndEx::DownLoadFile no signature (%d)\n", signatureResult);
    // Removes whatever part of the signature may have been written, so that InstallFile does not
    // read a fragment.
    RemoveFile(signaturePath);
  }
  return true;
}

void UpdateWndEx::Refuse(const std::wstring& path, const char* line) {
  GLog::InfoLog(line);
  RemoveFile(path);
  // Cuts the file name off the path by its length to reach the folder, so path must end in
  // kUpdaterFileName, as the one from UpdaterPath does.
  RemoveFile(path.substr(0, path.size() - std::wcslen(kUpdaterFileName)) + kUpdaterSignatureName);
  outcome_ = Outcome::Refused;
}

bool UpdateWndEx::InstallFile(const std::wstring& path) {
  GLog::InfoLog("UpdateWndEx::InstallFile begin\n");
  // Checked and started from one sealed copy: a file changed on disk after
  // this point changes nothing that runs.
  SealedImage image;
  std::string error;
  if (!image.Load(path, &error)) {
    GLog::InfoLog("UpdateWndEx::InstallFile failed file can't open\n");
    GLog::ErrorLogFmt("UpdateWndEx::InstallFile cannot read the updater: %s", error.c_str());
    RemoveFile(path);
    outcome_ = Outcome::CannotStart;
    return false;
  }
  const std::wstring digest = GetStringMd5W(image.Bytes());
  // The expected digest comes from the offer and is compared with the bytes in the image, not with
  // a second read of the file.
  if (!SameDigest(digest, offer_.md5)) {
    Refuse(path, "UpdateWndEx::InstallFile failed md5 not match\n");
    return false;
  }
  std::string signature;
  const std::wstring signaturePath =
      path.substr(0, path.size() - std::wcslen(kUpdaterFileName)) + kUpdaterSignatureName;
  // A signature that is missing, not a regular file or too long ends up as an empty string and
  // goes through the same check; any result but Good is refused.
  if (!files::ReadRegularFile(win32::Utf8FromWide(signaturePath), static_cast<std::size_t>(kMaxSignatureBytes), &signature))
    signature.clear();
  const SignatureCheck check = VerifyDetachedSignature(image.Bytes(), signature, PublisherKeyPath());
  if (check != SignatureCheck::Good) {
    const std::string line =
        std::string("UpdateWndEx::InstallFile failed signature: ") + SignatureCheckText(check) + "\n";
    Refuse(path, line.c_str());
    return false;
  }
  if (seams_.beforeStart) seams_.beforeStart(path);
  // Gets the image that was just checked, with the path alongside it. The updater counts as
  // started only once this returns true.
  if (!seams_.start(image, path, &error)) {
    GLog::InfoLog("UpdateWndEx::InstallFile failed file can't open\n");
    GLog::ErrorLogFmt("UpdateWndEx::InstallFile cannot start the updater: %s", error.c_str());
    outcome_ = Outcome::CannotStart;
    return false;
  }
  outcome_ = Outcome::Started;
  return true;
}

void UpdateWndEx::OnTimer() {
  if (!running_) {
    // The timer stops before the message box opens, because its modal loop would go on delivering
    // ticks and enter this function again. errorShown_ guards the same case.
    KillTimer(kTimerId);
    JoinThread();
    const Outcome outcome = outcome_.load();
    if ((outcome == Outcome::Refused || outcome == Outcome::CannotStart) && !errorShown_) {
      errorShown_ = true;
      SOUI::SMessageBox(m_hWnd, L"@string/update_error_failed", L"@string/tip_common_header", MB_OK);
    }
    // Each outcome ends the dialog with 2, so the dialog result does not tell them apart; outcome_
    // does.
    EndDialog(2);
    return;
  }
  const int percent = GetPercent();
  if (progress_) progress_->SetValue(percent);
  if (infoText_) infoText_->SetWindowText(GetProgressText().c_str());
  if (percentText_) percentText_->SetWindowText(GetPercentText().c_str());
  if (!progress_ || !GetRoot()) return;
  const SOUI::CRect bar = progress_->GetClientRect();
  // Multiplied as long long so that wide bars cannot overflow, then capped at the bar's width. A
  // bar 300 wide at 50 percent gives an offset of 150.
  const int offset = std::min<int>(bar.Width(), static_cast<int>(static_cast<long long>(bar.Width()) * percent / 100));
  const int centre = bar.left + offset;
  for (const wchar_t* name : {L"ani_update_running", L"ani_update_percent"}) {
    SOUI::SWindow* w = GetRoot()->FindChildByName(name);
    if (!w) continue;
    const SOUI::CRect r = w->GetWindowRect();
    // Subtracting half the width centres the item on the bar's end: with the centre at 150, an
    // item 40 wide starts at 130. Its height and vertical position stay.
    w->Move(centre - r.Width() / 2, r.top, r.Width(), r.Height());
  }
}

void UpdateWndEx::OnBtnCancel() {
  // A second click, or one after the worker has finished, does nothing, so the question is not
  // asked again once a cancel was confirmed.
  if (cancel_ || !running_) return;
  INT_PTR result = 1;
  const int mode = offer_.mode;
  // Modes 0, 1 and 2 ask first, mode 2 with its own wording. For other modes result keeps its
  // initial 1 and the cancel goes ahead unasked. The worker is not paused while the question is
  // open.
  if (mode == 0 || mode == 1 || mode == 2) {
    const std::wstring message = Resolve(mode == 2 ? L"msgbox_cancelUpdate_force" : L"msgbox_cancelUpdate_tip");
    result = seams_.confirm(m_hWnd, message, Resolve(L"update_btn_cancel_update"), Resolve(L"update_btn_continue_update"));
  }
  if (result != 1) return;
  SetText(kProgress, Resolve(L"update_tip_cancel"));
  // Puts the cancel text on screen at once instead of waiting for the next timer tick.
  if (infoText_) infoText_->SetWindowText(GetProgressText().c_str());
  cancel_ = true;
}

}  // namespace KorvelClient
