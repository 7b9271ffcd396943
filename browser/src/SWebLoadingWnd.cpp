/*
 * Switches between two child elements by state: 1 shows loading, 2 the error; 0 or less hides
 * everything.
 */
#include "browser/SWebLoadingWnd.h"

namespace Korvel {

void SWebLoadingWnd::SetState(int state) {
  if (SOUI::SWindow* loading = FindChildByName(L"gifLoading")) loading->SetVisible(state == 1, FALSE);
  if (SOUI::SWindow* error = FindChildByName(L"loadingError")) error->SetVisible(state == 2, FALSE);
  SetVisible(state > 0, TRUE);
}

}  // namespace Korvel
