// Another process's window table as its file holds it: parsed, written back,
// and the written text must read back to the same windows.
#include <cstdint>
#include <string>

#include "support/FuzzSupport.h"
#include "win32/detail/desktop.h"

namespace {

bool Same(const win32::WindowInfo& a, const win32::WindowInfo& b) {
  return a.hwnd == b.hwnd && a.owner == b.owner && a.className == b.className && a.title == b.title &&
         a.threadId == b.threadId && a.style == b.style && a.exStyle == b.exStyle && a.rect.left == b.rect.left &&
         a.rect.top == b.rect.top && a.rect.right == b.rect.right && a.rect.bottom == b.rect.bottom &&
         a.visible == b.visible && a.iconic == b.iconic && a.zoomed == b.zoomed && a.enabled == b.enabled &&
         a.alpha == b.alpha && a.processId == b.processId;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  // The peer's process id is the high half of its handles: take it from the
  // first line's handle when there is one, so seeds can name their own.
  const std::string text = in.Rest();
  const unsigned long long first = std::strtoull(text.c_str(), nullptr, 16);
  const DWORD pid = static_cast<DWORD>(first >> 32);
  const auto windows = win32::detail::ParseWindowTable(text, pid);
  for (const auto& w : windows) FUZZ_CHECK(win32::detail::HandleProcess(w.hwnd) == pid);
  const std::string written = win32::detail::WindowTableText(windows);
  const auto again = win32::detail::ParseWindowTable(written, pid);
  FUZZ_CHECK(again.size() == windows.size());
  for (size_t i = 0; i < windows.size() && i < again.size(); ++i) FUZZ_CHECK(Same(windows[i], again[i]));
  return 0;
}
