// The engine over a browser child spoken to with its debugging protocol.
#pragma once

#include <string>
#include <vector>

#include "cef/CefApp.h"

namespace cef_engine {

// The browser program: KORVEL_CHROMIUM when set, else the system's; empty
// when it is not installed.
std::string ChromiumProgram();

// The child's argument vector: the program, its fixed switches, the
// settings' and the command line's switches in the browser's forms. Lists the
// browser keeps only once (disabled and enabled features) are merged.
std::vector<std::string> ChromiumArguments(const std::string& program, const CefSettings& settings,
                                           const CefCommandLine& commandLine, const std::string& userDataDir,
                                           bool runAsRoot);

// Maps a network error name ("net::ERR_...") to its negative code;
// ERR_FAILED for names it does not know.
int ErrorCodeOf(const std::string& name);

// The running Chromium engine's child process, or -1.
int ChromiumChildPid();

}  // namespace cef_engine
