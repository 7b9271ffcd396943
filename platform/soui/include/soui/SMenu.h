// Pop-up menus from "SMENU:" resources. Items are windows (with the item's
// child windows inside); the choice is scripted in the stand-in.
#pragma once

#include <functional>

#include "soui/SHostWnd.h"

namespace SOUI {

// UI thread only.
class SMenu {
 public:
  SMenu();
  ~SMenu();
  SMenu(const SMenu&) = delete;
  SMenu& operator=(const SMenu&) = delete;

  // "SMENU:name" or a bare name of type SMENU; the first element of the
  // document's root (or the root itself) lists the items.
  BOOL LoadMenu(const SStringW& resId);
  BOOL LoadMenu(pugi::xml_node menu);
  // The item window of a command id; null when there is none.
  SWindow* GetMenuItem(int id);
  int GetItemCount() const { return root_ ? root_->GetChildrenCount() : 0; }
  // Shows the menu at (x, y) and waits for the choice; a chosen id reaches
  // the owner as WM_COMMAND (notify code 0), posted. Returns the id, 0 for none.
  UINT TrackPopupMenu(UINT flags, int x, int y, HWND owner);

  // Test hook: picks the id TrackPopupMenu returns (0: dismissed).
  static void SetChoiceScript(std::function<int(SMenu*)> script);
  POINT LastTrackPoint() const { return lastPt_; }
  UINT LastTrackFlags() const { return lastFlags_; }

 private:
  SwndContainerImpl host_;
  SAutoRefPtr<SWindow> root_;
  POINT lastPt_{0, 0};
  UINT lastFlags_ = 0;
};

}  // namespace SOUI
