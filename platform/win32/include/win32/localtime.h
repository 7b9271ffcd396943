// The wall-clock local time (not the tick clock).
#pragma once

#include "win32/types.h"

void GetLocalTime(SYSTEMTIME* time);
