// The built KorvelLive as its own process, started the way the main client
// starts it: one launch command line and the scrambled cookie on its standard
// input. Every wait here is bounded; the limits are for start-up and the end
// of a class, never a measure of speed.
#pragma once

#include <windows.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// Ends a child the test gave up on, so no live process outlives the test.
struct ChildGuard {
  pid_t pid;
  ~ChildGuard();
};

std::filesystem::path LogFolder();
// The log files of process pid in folder, by name (their first line names
// the process).
std::vector<std::filesystem::path> LogFilesOf(pid_t pid, const std::filesystem::path& folder = LogFolder());
// The log lines this process wrote.
std::vector<std::string> ReadLog(pid_t pid, const std::filesystem::path& folder = LogFolder());

// This process's environment for a child that shares this test's desktop
// and user folder (so the test finds its windows and reads the settings it
// writes), with the NAME=value items of extra added or replaced.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra = {});

enum class Standard { Piped, Closed };

// With Standard::Closed the program starts with descriptors 0, 1 and 2
// closed. environment: NAME=value items added to (or replacing) this
// process's own. -1 when it cannot start.
pid_t Start(const std::string& cmdLine, const std::string& input, Standard standard = Standard::Piped,
            const std::vector<std::string>& environment = {});

// Any built program with its arguments, its standard input closed and the
// child environment above; -1 when it cannot start.
pid_t StartProgram(const std::string& path, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment = {});

// The exit code (128 + signal when a signal ended it).
int Wait(pid_t pid);
// The same, or -1 when the child has not ended within the limit.
int WaitAtMost(pid_t pid, int limitMs);

// The shown live window of that process, waiting up to the hang limit; null when the
// process ended or showed none.
HWND FindLiveWindow(pid_t pid);

// Index of the first line holding fragment, or -1.
int IndexOf(const std::vector<std::string>& lines, const std::string& fragment);

}  // namespace e2e
