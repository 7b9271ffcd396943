// OLE start and stop for a UI thread. Nothing here needs OLE's services, so
// both only keep the count of starts per thread.
#pragma once

#include "win32/types.h"

HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize();
