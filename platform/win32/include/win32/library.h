// Libraries and their exports. LoadLibraryW/A open a real shared object with
// dlopen ("X.dll" is the file libX.so; a bare name is looked for beside the
// executable first, then on the loader's search path), or one of the built-in
// system modules (user32.dll, Shcore.dll, ntdll.dll, kernel32.dll) whose
// exports are found by name. Functions that older systems lack are reached
// only through GetProcAddress; tests remove exports or whole modules to make
// the callers take their fallbacks.
#pragma once

#include <string>

#include "win32/types.h"

// Taken as void (*)() so that callers cast it to the export's real type without
// a function-type cast warning.
using FARPROC = void (*)();

#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126
#endif
#ifndef ERROR_PROC_NOT_FOUND
#define ERROR_PROC_NOT_FOUND 127
#endif

HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryA(LPCSTR fileName);
#define LoadLibrary LoadLibraryW
// An ordinal (a value below 0x10000 in place of the name) finds nothing.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);

namespace win32 {

// The shared object dlopen is given for a library name: "X.dll" (any case of
// ".dll") becomes "libX.so" in the same folder; other names stay as they are.
std::string SharedObjectName(const std::string& libraryName);

// Adds (or replaces) a built-in system module export. The address must be a
// function with the signature its callers expect.
void SetSystemExport(const char* module, const char* name, FARPROC address);
// Removes one export, or a whole module, until RestoreSystemModules.
void RemoveSystemExport(const char* module, const char* name);
void RemoveSystemModule(const char* module);
// Back to the built-in modules with all their exports.
void RestoreSystemModules();

}  // namespace win32
