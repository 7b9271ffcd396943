/*
 * Drives the log upload dialog over the authored resources and checks what it shows and when it
 * closes. Some tests open it without a modal run and feed it reports; others call DoModal and
 * click from the modal start hook, which runs inside that call. Reports travel through functions
 * made from the window handle: progress is sent and waits for the dialog's thread, completion is
 * posted. The upload manager, message box script and start hook are shared by all tests, so the
 * teardown clears them and waits for the upload thread to end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "GLogTesting.h"
#include "common/LogUpLoadDlg.h"
#include "common/LogUploadTesting.h"
#include "soui/SApp.h"
#include "soui/SControls.h"
#include "soui/SMessageBox.h"
#include "support/ScratchDir.h"
#include "windows.h"
#include "shared/WaitLimit.h"

using namespace SOUI;

namespace {

// A decimal megabyte, so 40 * kMB is exactly 40000000 bytes.
constexpr std::int64_t kMB = 1000 * 1000;

// Counts the requests to end the modal run.
class ObservedDlg : public CLogUpLoadDlg {
 public:
  using CLogUpLoadDlg::CLogUpLoadDlg;
  // Counts and then passes the call on, so the dialog closes as usual. The count lets a hook see
  // whether a click asked to close while DoModal has not yet returned.
  void EndDialog(INT_PTR code) override {
    ++ends;
    CLogUpLoadDlg::EndDialog(code);
  }
  int ends = 0;
};

// The dialog over the resource library as it is authored.
class LogUpLoadDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<SApplication>(nullptr, nullptr, L"SOUIHOST");
    auto* files = new SResProviderFiles();
    ASSERT_TRUE(files->InitFolder(KORVEL_SOURCE_DIR "/resources/uires"));
    app_->AddResProvider(files, L"uidef:xml_init");
    // Gives up the reference held since new; the application has the provider from here on.
    files->Release();
    log_upload_testing::SetBaseFolder(scratch_.WidePath());
    params_.url = "https://127.0.0.1:1/wx-live/logFile.json";  // nothing listens there
    params_.directory = "win_log/student";
    params_.fileName = "Log_abc_42_20240102030405.zip";
  }
  void TearDown() override {
    // A test may have closed the window itself or never made a dialog, so both are checked.
    if (dlg_ && dlg_->IsWindow()) dlg_->DestroyWindow();
    dlg_.reset();
    SetMessageBoxScript(nullptr);
    ClearMessageBoxCalls();
    SHostDialog::SetModalStartHook(nullptr);
    // The dialog is gone by now, so late reports meet a dead handle. The base folder and the
    // application are reset only after this wait, when no upload runs any more.
    EXPECT_TRUE(CLogUploadManager::GetInstance().WaitIdle(30000)) << "the upload thread did not end";
    log_upload_testing::SetBaseFolder(L"");
    app_.reset();
  }

  // A dialog made and initialised as the modal run does, without the run.
  void Open() {
    dlg_ = std::make_unique<ObservedDlg>(params_);
    ASSERT_TRUE(dlg_->Create(nullptr));
    dlg_->SendMessage(WM_INITDIALOG);
  }
  SWindow* Child(const wchar_t* name) { return dlg_->GetRoot()->FindChildByName(name); }
  // The cast is unchecked: the layout must keep a progress control under this name.
  SProgress* Bar() { return static_cast<SProgress*>(Child(L"upload_progress")); }
  SStringW MsgText() { return Child(L"text_msg")->GetWindowText(); }
  SStringW ConfirmText() { return Child(L"text_confirm")->GetWindowText(); }
  static SStringW Str(const wchar_t* id) { return SResProviderMgr::Strings().Resolve(SStringW(L"@string/") + id); }
  void Click(const wchar_t* name) { Child(name)->FireCommand(); }

  // Serves this thread's queue until done holds (bounded in real time).
  bool PumpUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      // Peeking also serves messages sent from other threads, which is what frees a thread blocked
      // in a send. The inner loop empties the queue before the condition is tested again.
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      std::this_thread::yield();
    }
    return true;
  }

  testsupport::ScratchDir scratch_;
  std::unique_ptr<SApplication> app_;
  std::unique_ptr<ObservedDlg> dlg_;
  LogUploadParams params_;
};

TEST_F(LogUpLoadDlgTest, TheLayoutHoldsTheControlsAndTheBarRunsToAHundred) {
  Open();
  ASSERT_NE(Bar(), nullptr);
  int min = -1, max = -1;
  Bar()->GetRange(&min, &max);
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 100);
  for (const wchar_t* name : {L"text_msg", L"text_confirm", L"btn_confirm", L"btn_close"})
    EXPECT_NE(Child(name), nullptr) << win32::Utf8FromWide(name);
  for (const wchar_t* id :
       {L"live_uploadlog_upload_started", L"live_uploadlog_uploading", L"live_uploadlog_upload_completed",
        L"live_uploadlog_btn_confirm_close", L"live_uploadlog_upload_failed", L"live_msg_uploadingLog_confirm_title",
        L"live_msg_uploadingLog_confirm_to_close"})
    EXPECT_NE(Str(id), SStringW(L"@string/") + id) << win32::Utf8FromWide(id) << " is in the string table";
}

struct ProgressCase {
  const char* name;
  std::int64_t sent;
  std::int64_t total;
  int shown;  // -1: nothing changes
};

class LogUpLoadDlgProgressTest : public LogUpLoadDlgTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(LogUpLoadDlgProgressTest, ShowsThePercentageOfWhatWasSent) {
  Open();
  // Kept to show that an ignored report changes neither the text nor the bar.
  const SStringW before = MsgText();
  glog_testing::LogCapture capture;
  // As the upload thread sends it: the low 32 bits of each count.
  CLogUpLoadDlg::ProgressCallback(dlg_->GetHwnd())(GetParam().sent, GetParam().total);
  if (GetParam().shown < 0) {
    EXPECT_EQ(Bar()->GetValue(), 0);
    EXPECT_EQ(MsgText(), before);
    EXPECT_FALSE(capture.Contains("transfered/transfered"));
  } else {
    EXPECT_EQ(Bar()->GetValue(), GetParam().shown);
    EXPECT_EQ(MsgText(), Str(L"live_uploadlog_uploading"));
    EXPECT_TRUE(capture.Contains("transfered/transfered: " + std::to_string(GetParam().sent) + "/" +
                                 std::to_string(GetParam().total)));
  }
}

// The percentage is rounded down: 39999999 of 40000000 gives 99, so progress alone does not bring
// the bar to 100, which is left to the completion. 3000000000 read as a signed 32-bit number is
// -1294967296, and a report with such a total is dropped.
INSTANTIATE_TEST_SUITE_P(Reports, LogUpLoadDlgProgressTest,
                         ::testing::Values(ProgressCase{"ThirtyOfFortyMegabytes", 30 * kMB, 40 * kMB, 75},
                                           ProgressCase{"Start", 0, 40 * kMB, 0},
                                           ProgressCase{"AlmostAll", 40 * kMB - 1, 40 * kMB, 99},
                                           ProgressCase{"AllSentLeavesTheBar", 40 * kMB, 40 * kMB, -1},
                                           ProgressCase{"MoreThanTheTotal", 41 * kMB, 40 * kMB, -1},
                                           // 3 GB: the low 32 bits of the total read negative.
                                           ProgressCase{"TotalPastTwoGigabytes", 1000, 3000 * kMB, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogUpLoadDlgTest, ReportsFromTheUploadThreadReachTheDialogThroughItsQueue) {
  Open();
  const HWND hwnd = dlg_->GetHwnd();
  std::atomic<bool> sent{false};
  // The progress report is sent, so this thread stays blocked until the dialog's thread has
  // handled it. Joining before PumpUntil would leave both waiting for each other.
  std::thread progress([hwnd, &sent] {
    CLogUpLoadDlg::ProgressCallback(hwnd)(30 * kMB, 40 * kMB);
    sent = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return sent.load(); })) << "the progress send was not served";
  progress.join();
  EXPECT_EQ(Bar()->GetValue(), 75);
  std::thread completed([hwnd] { CLogUpLoadDlg::CompletedCallback(hwnd)(); });
  // The completion is only posted, so the thread can be joined before the queue is served; the bar
  // changes once the message is dispatched below.
  completed.join();
  ASSERT_TRUE(PumpUntil([&] { return Bar()->GetValue() == 100; })) << "the posted completion did not arrive";
  EXPECT_EQ(MsgText(), Str(L"live_uploadlog_upload_completed"));
  EXPECT_EQ(ConfirmText(), Str(L"live_uploadlog_btn_confirm_close"));
}

TEST_F(LogUpLoadDlgTest, AFailureTextStaysWhenTheCompletionComesAfterIt) {
  Open();
  dlg_->SendMessage(CLogUpLoadDlg::kMsgFailed);
  EXPECT_EQ(MsgText(), Str(L"live_uploadlog_upload_failed"));
  EXPECT_EQ(ConfirmText(), Str(L"live_uploadlog_btn_confirm_close"));
  // The completion still fills the bar but must not replace the failure text, or a failed upload
  // would look like a finished one.
  dlg_->SendMessage(CLogUpLoadDlg::kMsgCompleted);
  EXPECT_EQ(Bar()->GetValue(), 100);
  EXPECT_EQ(MsgText(), Str(L"live_uploadlog_upload_failed"));
}

TEST_F(LogUpLoadDlgTest, ReportsToAClosedDialogGoNowhere) {
  Open();
  // Copied first, because the callbacks hold only the handle and must cope with a dialog object
  // that is already deleted.
  const HWND hwnd = dlg_->GetHwnd();
  dlg_->DestroyWindow();
  dlg_.reset();
  std::thread upload([hwnd] {
    CLogUpLoadDlg::ProgressCallback(hwnd)(1, 2);
    CLogUpLoadDlg::FailedCallback(hwnd)(-1);
    CLogUpLoadDlg::CompletedCallback(hwnd)();
  });
  upload.join();  // sends to a dead handle return at once
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

TEST_F(LogUpLoadDlgTest, ClosingBeforeConfirmClosesAtOnceAndStartsNothing) {
  // The hook reaches the dialog through dlg_, so dlg_ must be assigned before DoModal runs it.
  SHostDialog::SetModalStartHook([this](SHostDialog*) { Click(L"btn_close"); });
  dlg_ = std::make_unique<ObservedDlg>(params_);
  EXPECT_EQ(dlg_->DoModal(nullptr), 0);
  EXPECT_EQ(dlg_->ends, 1);
  EXPECT_FALSE(CLogUploadManager::GetInstance().IsBusy());
  EXPECT_TRUE(MessageBoxCalls().empty());
}

TEST_F(LogUpLoadDlgTest, ConfirmStartsTheUploadAndTheSecondConfirmCloses) {
  SHostDialog::SetModalStartHook([this](SHostDialog*) {
    Click(L"btn_confirm");
    EXPECT_EQ(MsgText(), Str(L"live_uploadlog_upload_started"));
    EXPECT_EQ(dlg_->ends, 0);
    // The upload fails (nothing listens): its failure reaches the dialog.
    EXPECT_TRUE(PumpUntil([&] { return MsgText() == Str(L"live_uploadlog_upload_failed"); }));
    Click(L"btn_confirm");
    EXPECT_EQ(dlg_->ends, 1);
  });
  dlg_ = std::make_unique<ObservedDlg>(params_);
  EXPECT_EQ(dlg_->DoModal(nullptr), 0);
  EXPECT_TRUE(CLogUploadManager::GetInstance().WaitIdle(30000));
}

// Holds another upload busy inside its failed callback until released.
class BusyUpload {
 public:
  explicit BusyUpload(const LogUploadParams& params) {
    // Only the failed callback is given. It relies on params naming an address where nothing
    // listens, and it keeps the manager busy by blocking on the upload thread.
    CLogUploadManager::GetInstance().Start(params, nullptr, nullptr, [this](int) {
      std::unique_lock<std::mutex> lock(mutex_);
      inside_ = true;
      changed_.notify_all();
      // Waiting gives up the mutex, so WaitInside and Release can get in. The time limit lets the
      // upload thread go on even if nobody releases it.
      changed_.wait_for(lock, std::chrono::milliseconds(korvel_test::HangLimitMs()), [this] { return released_; });
    });
  }
  // The callback refers to this object: the upload must be over first.
  ~BusyUpload() {
    // Must come before the wait, as the upload cannot end while its callback is still blocked.
    Release();
    EXPECT_TRUE(CLogUploadManager::GetInstance().WaitIdle(30000)) << "the other upload did not end";
  }
  bool WaitInside() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested first, so a callback that entered earlier is noticed at once.
    return changed_.wait_for(lock, std::chrono::milliseconds(korvel_test::HangLimitMs()), [this] { return inside_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool inside_ = false;
  bool released_ = false;
};

TEST_F(LogUpLoadDlgTest, WhileAnotherUploadRunsConfirmDoesNothingMoreAndClosingAsks) {
  BusyUpload other(params_);
  ASSERT_TRUE(other.WaitInside()) << "the other upload did not start";
  // The script below holds this by reference, so changing it between two clicks changes the next
  // answer.
  int answer = IDCANCEL;
  SetMessageBoxScript([&answer](const MessageBoxCall&) { return answer; });
  SHostDialog::SetModalStartHook([&](SHostDialog*) {
    Click(L"btn_confirm");
    EXPECT_EQ(MsgText(), Str(L"live_uploadlog_upload_started"));
    Click(L"btn_confirm");  // the dropped request gets no news: nothing closes
    EXPECT_EQ(dlg_->ends, 0);
    Click(L"btn_close");  // asks; Cancel keeps the dialog
    EXPECT_EQ(dlg_->ends, 0);
    answer = IDOK;
    Click(L"btn_close");
    EXPECT_EQ(dlg_->ends, 1);
  });
  dlg_ = std::make_unique<ObservedDlg>(params_);
  EXPECT_EQ(dlg_->DoModal(nullptr), 0);
  // One box for each click on the close button; the two confirm clicks asked nothing.
  ASSERT_EQ(MessageBoxCalls().size(), 2u);
  EXPECT_EQ(MessageBoxCalls()[0].caption, Str(L"live_msg_uploadingLog_confirm_title"));
  EXPECT_EQ(MessageBoxCalls()[0].text, Str(L"live_msg_uploadingLog_confirm_to_close"));
  EXPECT_EQ(MessageBoxCalls()[0].type, static_cast<UINT>(MB_OKCANCEL));
  other.Release();
}

}  // namespace
