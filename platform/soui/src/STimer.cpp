// Toolkit timers of windows.
#include <map>

#include "soui/SWindow.h"

namespace SOUI {

namespace {
// (window, id) -> period. UI thread only.
std::map<std::pair<SWindow*, char>, UINT>& Timers() {
  static std::map<std::pair<SWindow*, char>, UINT> t;
  return t;
}
}  // namespace

BOOL SWindow::SetTimer(char id, UINT elapse) {
  Timers()[{this, id}] = elapse;
  return TRUE;
}

void SWindow::KillTimer(char id) { Timers().erase({this, id}); }

void SWindow::KillAllTimers() {
  auto& t = Timers();
  for (auto it = t.begin(); it != t.end();) {
    if (it->first.first == this) it = t.erase(it);
    else ++it;
  }
}

bool SWindow::HasTimer(char id) const { return Timers().count({const_cast<SWindow*>(this), id}) != 0; }

}  // namespace SOUI
