// Helper of scripts/demo: plays the parts of the desktop and of the main
// client that a shell script cannot. Secrets never come on its command line.
//   scramble                  the launch-cookie scramble of the text on standard input
//   drag-full-windows [0|1]   prints the desktop setting, or sets it
//   wait-live-window PID      waits until that process shows its live window:
//                             0 shown, 3 the process ended first, 1 not within 60 s
//   close-live-window PID     posts WM_CLOSE to that process's live window
//   wait-end PID SECONDS      waits until that process ended: 0 ended, 1 not
//   follow-class RECORD PID   prints the stages of the class as the service
//                             records them: 0 once the teacher's script ended
//                             (and the few seconds after it), 3 the process
//                             ended first, 1 nothing ended within 180 s
//   class-account RECORD LOG [LESSON]  prints the short account of the run
//   lesson-id LESSON          prints the lesson file's lesson id
//   lesson-cookie LESSON      prints the launch-cookie scramble of its cookie
#include <windows.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include "ClassAccount.h"
#include "Lesson.h"
#include "common/WinHelper.h"

namespace {

constexpr wchar_t kLiveWindowClass[] = L"SOUIHOST";

int Usage() {
  std::fprintf(stderr,
               "usage: korvel_e2e_tool scramble < TEXT | drag-full-windows [0|1] | wait-live-window PID | "
               "close-live-window PID | wait-end PID SECONDS | follow-class RECORD PID | class-account RECORD LOG [LESSON] | lesson-id LESSON | "
               "lesson-cookie LESSON\n");
  return 2;
}

// A child the shell has not yet waited for lingers as a zombie: that is an end too.
bool Alive(DWORD pid) {
  if (kill(static_cast<pid_t>(pid), 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t paren = text.rfind(')');
  return paren == std::string::npos || paren + 2 >= text.size() || text[paren + 2] != 'Z';
}

// The shown live window of that process; null when it has none.
HWND LiveWindowOf(DWORD pid) {
  HWND wnd = nullptr;
  while ((wnd = FindWindowExW(nullptr, wnd, kLiveWindowClass, nullptr)) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(wnd, &owner);
    if (owner == pid && IsWindowVisible(wnd)) return wnd;
  }
  return nullptr;
}

bool ParsePid(const char* text, DWORD& pid) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || value <= 0) return false;
  pid = static_cast<DWORD>(value);
  return true;
}

// The demo's own pacing: the record is read again every 100 ms.
int FollowClass(const std::string& recordFile, DWORD pid) {
  size_t seen = 0;
  int afterEndTicks = -1;
  for (int tick = 0; tick < 1800; ++tick) {
    std::ifstream in(recordFile);
    size_t index = 0;
    for (std::string line; std::getline(in, line); ++index) {
      if (index < seen) continue;
      seen = index + 1;
      const std::string stage = e2e_tool::StageOf(line);
      if (!stage.empty()) std::printf("  - %s\n", stage.c_str());
      if (line.find("\"event\":\"teacherEnd\"") != std::string::npos && afterEndTicks < 0) afterEndTicks = 0;
    }
    std::fflush(stdout);
    if (afterEndTicks >= 0 && ++afterEndTicks > 30) return 0;
    if (!Alive(pid)) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "scramble" && argc == 2) {
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::printf("%s\n", ScrambleHexString(text).c_str());
    return 0;
  }
  if (command == "drag-full-windows" && argc <= 3) {
    if (argc == 3) {
      const std::string value = argv[2];
      if (value != "0" && value != "1") return Usage();
      return SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, value == "1", nullptr, SPIF_UPDATEINIFILE) ? 0 : 1;
    }
    BOOL on = FALSE;
    if (!SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &on, 0)) return 1;
    std::printf("%d\n", on ? 1 : 0);
    return 0;
  }
  if ((command == "lesson-id" || command == "lesson-cookie") && argc == 3) {
    // The service's own reader, so a lesson that extends another reads the same.
    service::Lesson lesson;
    std::string error;
    if (!lesson.Load(argv[2], error)) {
      std::fprintf(stderr, "korvel_e2e_tool: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s\n", command == "lesson-id" ? lesson.LessonId().c_str() : ScrambleHexString(lesson.Cookie()).c_str());
    return 0;
  }
  DWORD pid = 0;
  if (command == "wait-live-window" && argc == 3 && ParsePid(argv[2], pid)) {
    // The demo's own pacing; nothing here is a test.
    for (int i = 0; i < 600; ++i) {
      if (LiveWindowOf(pid) != nullptr) return 0;
      if (!Alive(pid)) return 3;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "korvel_e2e_tool: process %lu showed no live window within 60 s\n",
                 static_cast<unsigned long>(pid));
    return 1;
  }
  if (command == "wait-end" && argc == 4 && ParsePid(argv[2], pid)) {
    const int seconds = std::atoi(argv[3]);
    for (int i = 0; i < seconds * 10; ++i) {
      if (!Alive(pid)) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return Alive(pid) ? 1 : 0;
  }
  if (command == "follow-class" && argc == 4 && ParsePid(argv[3], pid)) return FollowClass(argv[2], pid);
  if (command == "class-account" && (argc == 4 || argc == 5)) {
    for (const std::string& line : e2e_tool::ClassAccount(argv[2], argv[3], argc == 5 ? argv[4] : "")) {
      std::printf("  %s\n", line.c_str());
    }
    return 0;
  }
  if (command == "close-live-window" && argc == 3 && ParsePid(argv[2], pid)) {
    HWND wnd = LiveWindowOf(pid);
    return wnd != nullptr && PostMessageW(wnd, WM_CLOSE, 0, 0) ? 0 : 1;
  }
  return Usage();
}
