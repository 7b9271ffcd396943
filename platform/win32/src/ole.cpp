#include <windows.h>

namespace {
thread_local int g_oleStarts = 0;
}

// S_FALSE, as on the platform, when the thread had started it already.
HRESULT OleInitialize(LPVOID) { return g_oleStarts++ == 0 ? S_OK : 1; }

void OleUninitialize() {
  if (g_oleStarts > 0) --g_oleStarts;
}
