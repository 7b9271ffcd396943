// GUIDs: CoCreateGuid gives a random (version 4) GUID.
#pragma once

#include "win32/types.h"

HRESULT CoCreateGuid(GUID* guid);
