/*
 * Builds a menu as a tree of windows, one child for each item element, and lets a script callback
 * make the choice. Loading replaces the previous tree. Tracking checks the script's answer against
 * that tree, then returns it and also posts it to the owner as WM_COMMAND.
 */
#include "soui/SMenu.h"

#include <cstring>

#include "GLog.h"

namespace SOUI {

namespace {
std::function<int(SMenu*)>& ChoiceScript() {
  static std::function<int(SMenu*)> s;
  return s;
}
}  // namespace

void SMenu::SetChoiceScript(std::function<int(SMenu*)> script) { ChoiceScript() = std::move(script); }

SMenu::SMenu() = default;

SMenu::~SMenu() {
  if (root_) root_->DestroyWindow();
}

BOOL SMenu::LoadMenu(const SStringW& resId) {
  SStringW type, name;
  ParseResID(resId, type, name, L"SMENU");
  pugi::xml_document doc;
  if (!SResProviderMgr::LoadXmlDoc(doc, type, name)) return FALSE;
  pugi::xml_node top = doc.document_element();
  // Items may sit directly under the document element or one level down, inside its first child.
  pugi::xml_node menu = top.child("item") ? top : top.first_child();
  return LoadMenu(menu);
}

BOOL SMenu::LoadMenu(pugi::xml_node menu) {
  if (!menu) return FALSE;
  if (root_) root_->DestroyWindow();
  root_.Attach(new SWindow());
  root_->SetContainer(&host_);
  for (pugi::xml_node item = menu.child("item"); item; item = item.next_sibling("item")) {
    auto* w = new SWindow();
    root_->InsertChild(w);
    // Gives up the creator's reference; the InitFromXml call below relies on the tree keeping the
    // item alive.
    w->Release();
    w->InitFromXml(item);
  }
  return TRUE;
}

SWindow* SMenu::GetMenuItem(int id) {
  if (!root_) return nullptr;
  for (SWindow* w : root_->Children()) {
    if (w->GetID() == id) return w;
  }
  return nullptr;
}

UINT SMenu::TrackPopupMenu(UINT flags, int x, int y, HWND owner) {
  lastPt_ = POINT{x, y};
  lastFlags_ = flags;
  int id = ChoiceScript() ? ChoiceScript()(this) : 0;
  // An id without a matching item becomes 0, the same result as no choice, so the owner gets no
  // command for it.
  if (id != 0 && !GetMenuItem(id)) {
    GLog::ErrorLogFmt("menu: no item %d", id);
    id = 0;
  }
  if (id != 0 && owner) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  return static_cast<UINT>(id);
}

}  // namespace SOUI
