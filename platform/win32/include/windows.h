// The Windows subset this system calls, over POSIX. Each area lives in its own
// header under win32/; this umbrella pulls in those that exist.
#pragma once

#include "win32/types.h"
#include "win32/clock.h"
#include "win32/sync.h"

#if __has_include("win32/file.h")
#include "win32/file.h"
#endif
#if __has_include("win32/module.h")
#include "win32/module.h"
#endif
#if __has_include("win32/env.h")
#include "win32/env.h"
#endif
#if __has_include("win32/guid.h")
#include "win32/guid.h"
#endif
#if __has_include("win32/localtime.h")
#include "win32/localtime.h"
#endif
#if __has_include("win32/textconv.h")
#include "win32/textconv.h"
#endif
#if __has_include("win32/toolhelp.h")
#include "win32/toolhelp.h"
#endif
#if __has_include("win32/window.h")
#include "win32/window.h"
#endif
#if __has_include("win32/message.h")
#include "win32/message.h"
#endif
#if __has_include("win32/timer.h")
#include "win32/timer.h"
#endif
#if __has_include("win32/process.h")
#include "win32/process.h"
#endif
#if __has_include("win32/library.h")
#include "win32/library.h"
#endif
#if __has_include("win32/ini.h")
#include "win32/ini.h"
#endif
#if __has_include("win32/registry.h")
#include "win32/registry.h"
#endif
#if __has_include("win32/sysparams.h")
#include "win32/sysparams.h"
#endif
#if __has_include("win32/display.h")
#include "win32/display.h"
#endif
#if __has_include("win32/gdi.h")
#include "win32/gdi.h"
#endif
#if __has_include("win32/shell.h")
#include "win32/shell.h"
#endif
#if __has_include("win32/version.h")
#include "win32/version.h"
#endif
#if __has_include("win32/sysinfo.h")
#include "win32/sysinfo.h"
#endif
#if __has_include("win32/mmtimer.h")
#include "win32/mmtimer.h"
#endif
#if __has_include("win32/ole.h")
#include "win32/ole.h"
#endif
#if __has_include("win32/psapi.h")
#include "win32/psapi.h"
#endif
