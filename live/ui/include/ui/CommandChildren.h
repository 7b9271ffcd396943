// Looking up a child that takes commands: by name, then by its registered
// class, then as a command handler. A miss gives null, so every command
// for it is skipped. UI thread.
#pragma once

#include "classroom/ICommandHandler.h"
#include "soui/SWindow.h"

ICommandHandler* FindCommandChild(SOUI::SWindow* root, const wchar_t* name, const wchar_t* cls);

// The rectangle a command's parameter points at ("%d,%d,%d,%d" for "pos").
SOUI::SStringW FormatPos(const RECT& rc);
