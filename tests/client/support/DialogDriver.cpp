/*
 * Sets up the toolkit application for dialog tests, finds and clicks children, and runs a dialog
 * modally under a time limit. RunModal installs a start hook in which the test posts its clicks;
 * the modal loop then serves them, while a watchdog thread closes a dialog that does not end.
 */
#include "support/DialogDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "shell/SouiRealWndHandler.h"
#include "shared/WaitLimit.h"
#include "soui/SResProvider.h"

namespace settings_test {

namespace {
LRESULT CALLBACK QuietProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) { return DefWindowProcW(hwnd, msg, w, l); }
}  // namespace

HWND MakePlainWindow(const wchar_t* title) {
  // A class name can be registered only once per process, so the static runs this on the first
  // call and remembers the result, a failure included.
  static const bool registered = [] {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = QuietProc;
    cls.lpszClassName = L"KorvelClientTestPlain";
    return RegisterClassExW(&cls) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(0, L"KorvelClientTestPlain", title, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                         nullptr);
}

DialogApp::DialogApp() {
  app_ = std::make_unique<SOUI::SApplication>(nullptr, nullptr, L"SOUIHOST");
  auto* files = new SOUI::SResProviderFiles();
  EXPECT_TRUE(files->InitFolder(KORVEL_SOURCE_DIR "/resources/uires"));
  app_->AddResProvider(files, L"uidef:xml_init");
  // Drops the reference held since new; the application was handed the object just before. The
  // handler below is treated alike.
  files->Release();
  auto* handler = new SOUI::CSouiRealWndHandler();
  app_->SetRealWndHandler(handler);
  handler->Release();
}

DialogApp::~DialogApp() {
  SOUI::SHostDialog::SetModalStartHook(nullptr);
  app_.reset();
}

SOUI::SWindow* Child(SOUI::SHostWnd& dialog, const wchar_t* name) {
  return dialog.GetRoot() ? dialog.GetRoot()->FindChildByName(name) : nullptr;
}

bool PostClick(SOUI::SHostWnd& dialog, const wchar_t* name) {
  SOUI::SWindow* child = Child(dialog, name);
  if (child == nullptr) return false;
  const SOUI::CRect rect = child->GetWindowRect();
  // The centre is the mean of the edges: left 10 and right 30 give x = 20.
  const LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  // Posted, not sent, so the call returns before the click has any effect; true means only that
  // the child was found.
  PostMessageW(dialog.m_hWnd, WM_MOUSEMOVE, 0, at);
  PostMessageW(dialog.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(dialog.m_hWnd, WM_LBUTTONUP, 0, at);
  return true;
}

INT_PTR RunModal(SOUI::SHostDialog& dialog, const std::function<void(SOUI::SHostDialog&)>& inModal) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::atomic<bool> hung{false};
  std::thread watchdog;
  SOUI::SHostDialog::SetModalStartHook([&](SOUI::SHostDialog* running) {
    // The hook is global, so a nested dialog also triggers it and must not start a second
    // watchdog.
    if (running != &dialog) return;
    inModal(dialog);
    // A dialog the clicks did not end is closed (destroyed) after the limit.
    HWND hwnd = dialog.m_hWnd;
    // The thread uses this function's locals by reference and so has to be joined before RunModal
    // returns. Time spent in inModal is not covered by the limit.
    watchdog = std::thread([&, hwnd] {
      std::unique_lock<std::mutex> lock(mutex);
      if (!ended.wait_for(lock, std::chrono::milliseconds(korvel_test::HangLimitMs()), [&] { return done; })) {
        hung = true;
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
      }
    });
  });
  const INT_PTR result = dialog.DoModal(nullptr);
  SOUI::SHostDialog::SetModalStartHook(nullptr);
  {
    // Set under the mutex, so the watchdog cannot miss it between checking done and going to
    // sleep.
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  ended.notify_all();
  // There is no thread to join if the hook never ran for this dialog.
  if (watchdog.joinable()) watchdog.join();
  if (hung) ADD_FAILURE() << "the dialog did not end";
  return hung ? -2 : result;
}

std::wstring Str(const wchar_t* id) {
  return SOUI::SResProviderMgr::Strings().Resolve(SOUI::SStringW(L"@string/") + id);
}

}  // namespace settings_test
