// The logging library: four static calls. Each call writes one whole line to
// the log file before it returns (the live program ends with a direct process
// exit, so nothing may wait in a buffer), and is safe from any thread; CR and
// LF in a text are written as "\r" and "\n", except a final line feed, which
// just ends the line. Texts, files and the folder are bounded (GLogTesting.h).
// Files live in the folder "Logs" beside the executable, which only this user
// may enter (0700, files 0600). A failed write is said once on standard error.
#pragma once

class GLog {
 public:
  static void InfoLog(const char* text);
  static void InfoLogFmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void ErrorLog(const char* text);
  static void ErrorLogFmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
};
