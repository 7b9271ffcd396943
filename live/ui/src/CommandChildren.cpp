/*
 * Finds child windows that take commands and writes rectangles as position text.
 */
#include "ui/CommandChildren.h"

#include <cstdio>

ICommandHandler* FindCommandChild(SOUI::SWindow* root, const wchar_t* name, const wchar_t* cls) {
  if (root == nullptr) return nullptr;
  SOUI::SWindow* child = root->FindChildByName(name);
  // A child with the right name but another class counts as missing, like one that is no
  // ICommandHandler.
  if (child == nullptr || !child->IsClass(cls)) return nullptr;
  return dynamic_cast<ICommandHandler*>(child);
}

SOUI::SStringW FormatPos(const RECT& rc) {
  wchar_t text[64];
  std::swprintf(text, 64, L"%d,%d,%d,%d", static_cast<int>(rc.left), static_cast<int>(rc.top),
                static_cast<int>(rc.right), static_cast<int>(rc.bottom));
  return text;
}
