// The shell: the "open" verb and the property store of a window. "open" runs
// xdg-open with the target as its one argument (posix_spawn, never a shell);
// tests replace the launcher with a recorder. A window's property store keeps
// its values per window, visible once committed.
#pragma once

#include <functional>
#include <string>

#include "win32/types.h"

#ifndef SW_HIDE
#define SW_HIDE 0
#endif
#ifndef SW_SHOWNORMAL
#define SW_SHOWNORMAL 1
#endif
#ifndef SW_SHOW
#define SW_SHOW 5
#endif
#define SE_ERR_FNF 2
#define SE_ERR_NOASSOC 31

// Result above 32 on success.
HINSTANCE ShellExecuteW(HWND window, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT showCommand);

// Property keys and values (only the text type is kept).
struct PROPERTYKEY {
  GUID fmtid;
  DWORD pid;
};
using REFPROPERTYKEY = const PROPERTYKEY&;
using REFIID = const GUID&;

#define VT_EMPTY 0
#define VT_LPWSTR 31

struct PROPVARIANT {
  WORD vt;
  LPWSTR pwszVal;
};
using REFPROPVARIANT = const PROPVARIANT&;

// A copy of the text, released by PropVariantClear.
HRESULT InitPropVariantFromString(LPCWSTR text, PROPVARIANT* value);
HRESULT PropVariantClear(PROPVARIANT* value);

#ifndef E_INVALIDARG
#define E_INVALIDARG static_cast<HRESULT>(0x80070057u)
#endif
#ifndef E_NOINTERFACE
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002u)
#endif
#ifndef E_POINTER
#define E_POINTER static_cast<HRESULT>(0x80004003u)
#endif

struct IPropertyStore {
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT GetCount(DWORD* count) = 0;
  virtual HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) = 0;
  virtual HRESULT SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) = 0;
  virtual HRESULT Commit() = 0;

 protected:
  virtual ~IPropertyStore() = default;
};

extern const GUID IID_IPropertyStore;
// The taskbar identity of a window.
extern const PROPERTYKEY PKEY_AppUserModel_ID;

HRESULT SHGetPropertyStoreForWindow(HWND window, REFIID riid, void** store);

namespace win32 {

// Runs a verb on a target; returns a shell result (above 32 on success).
using ShellLauncher = std::function<int(const std::wstring& verb, const std::wstring& file,
                                        const std::wstring& parameters, int showCommand)>;
// Replaces the launcher (null: back to the real one).
void SetShellLauncher(ShellLauncher launcher);

// The committed text of a window's property, empty when none.
std::wstring CommittedWindowProperty(HWND window, const PROPERTYKEY& key);
// Forgets a window's properties (the window is gone).
void ForgetWindowProperties(HWND window);

}  // namespace win32
