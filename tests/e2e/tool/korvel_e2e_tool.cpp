// Helper of scripts/demo and scripts/try-lesson: plays the parts of the
// desktop and of the main client that a shell script cannot, and reads back
// what a run did. Secrets never come on its command line.
#include <getopt.h>
#include <signal.h>
#include <windows.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ClassAccount.h"
#include "Lesson.h"
#include "common/Convert.h"
#include "common/WinHelper.h"
#include "support/WindowClick.h"

namespace {

// The exit codes named here are the values Command and its helpers return, and calling scripts can
// branch on them, so text and code have to change together.
constexpr char kUsage[] =
    "usage: korvel_e2e_tool [-h|--help] COMMAND [ARGS]\n"
    "  scramble                  the launch-cookie scramble of the text on standard input\n"
    "  drag-full-windows [0|1]   prints the desktop's full-window dragging setting, or sets it\n"
    "  wait-live-window PID      waits until that process shows its live window:\n"
    "                            0 shown, 3 the process ended first, 1 not within 60 s\n"
    "  close-live-window PID     posts WM_CLOSE to that process's live window (not to a prompt box)\n"
    "  click PID LAYOUT BUTTON [SECONDS]\n"
    "                            clicks the named button of that process's shown window built from\n"
    "                            LAYOUT (XML_LIVE_MESSAGEBOX_NEW for its boxes, XML_LIVE_HOSTWND for\n"
    "                            the live window), waiting up to SECONDS (default 0) for the window:\n"
    "                            0 clicked, 1 no such window, 2 no such button, 3 refused\n"
    "  wait-end PID SECONDS      waits until that process ended: 0 ended, 1 not\n"
    "  follow-class [--limit S] RECORD PID LESSON LOGDIR\n"
    "                            prints the stages of the class as the service records them and the\n"
    "                            prompts KorvelLive logs (LOGDIR: its Logs folder): 0 once the teacher's\n"
    "                            script ended, 5 once a lesson without a teacher script has nothing left\n"
    "                            to wait for, 4 once an error prompt is up, 3 the process ended first,\n"
    "                            1 nothing of these within S seconds (default 180)\n"
    "  class-account RECORD LOG [LESSON]\n"
    "                            prints the short account of the run: 0 when the class was entered\n"
    "                            (and the teacher's script, if any, played), 5 when it was but the\n"
    "                            script stopped, 4 when it was not entered\n"
    "  lesson-id LESSON          prints the lesson file's lesson id\n"
    "  lesson-cookie LESSON      prints the launch-cookie scramble of its cookie\n"
    "  has-teacher-script LESSON 0 when the lesson names a teacher script, 1 when not\n"
    "Unknown commands, options or arguments: exit code 2.\n";

constexpr wchar_t kLiveWindowClass[] = L"SOUIHOST";
// The live window's own title: the prompt boxes are host windows of the same class.
constexpr wchar_t kLiveWindowTitle[] = L"Korvel直播教室";

// Returns the exit code for wrong usage, so that callers can write "return Usage()". The text goes
// to standard error, which keeps it out of output a script captures.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// A child the shell has not yet waited for lingers as a zombie: that is an end too.
bool Alive(DWORD pid) {
  // Signal 0 delivers nothing and only asks whether the process can be signalled; a failure counts
  // as ended.
  if (kill(static_cast<pid_t>(pid), 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The stat line reads "PID (NAME) STATE ...", and the name may itself hold spaces and brackets.
  // Searching from the end finds the bracket that closes it: in "42 (a) b) Z 1" the state is two
  // characters behind the last one. If the file cannot be read, the process counts as alive.
  const size_t paren = text.rfind(')');
  return paren == std::string::npos || paren + 2 >= text.size() || text[paren + 2] != 'Z';
}

// The shown live window of that process; null when it has none.
HWND LiveWindowOf(DWORD pid) {
  HWND wnd = nullptr;
  // Each search starts behind the previous match, so a window of another process, or a hidden one,
  // does not end it.
  while ((wnd = FindWindowExW(nullptr, wnd, kLiveWindowClass, kLiveWindowTitle)) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(wnd, &owner);
    if (owner == pid && IsWindowVisible(wnd)) return wnd;
  }
  return nullptr;
}

// The whole text must be a positive decimal number: "", "12a", "0" and "-5" are refused, and pid
// is then left as it was.
bool ParsePid(const char* text, DWORD& pid) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || value <= 0) return false;
  pid = static_cast<DWORD>(value);
  return true;
}

// Accepts 1 to 86400. The upper bound keeps the later products within an int: 86400 * 1000 is
// 86400000. As 0 is refused, no waiting at all is asked for by leaving the argument out.
bool ParseSeconds(const char* text, int& seconds) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || value <= 0 || value > 86400) return false;
  seconds = static_cast<int>(value);
  return true;
}

std::string StringTable() { return std::string(KORVEL_SOURCE_DIR) + "/resources/uires/VALUES/string_live.xml"; }

void Stage(const std::string& text) { std::printf("  - %s\n", text.c_str()); }

// When a line happened, in ms since 1970: a record line from the service's
// start (its "ready" line gives the wall clock) and its "ms"; a log line from
// its local time stamp. -1 when unknown.
long long RecordTime(const std::string& line, long long& wallStartMs) {
  cJSON* event = cJSON_Parse(line.c_str());
  const cJSON* ms = cJSON_GetObjectItemCaseSensitive(event, "ms");
  const cJSON* start = cJSON_GetObjectItemCaseSensitive(event, "wallStartMs");
  // Set before the time is worked out, so the line that carries the start can have a time itself.
  // The caller keeps the value for the lines that follow: a start of 1000000 and an "ms" of 250
  // give 1000250.
  if (cJSON_IsNumber(start)) wallStartMs = static_cast<long long>(start->valuedouble);
  const long long at = cJSON_IsNumber(ms) && wallStartMs >= 0 ? wallStartMs + static_cast<long long>(ms->valuedouble) : -1;
  cJSON_Delete(event);
  return at;
}

long long LogTime(const std::string& line) {
  std::tm tm{};
  int millis = 0;
  // All seven numbers must be there; a continuation line or other text without a stamp gives -1.
  if (std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                  &tm.tm_sec, &millis) != 7) {
    return -1;
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // -1 lets mktime work out whether daylight saving time applied. The two lines above turn the
  // written year and month into its counting, years from 1900 and months from 0.
  tm.tm_isdst = -1;
  const std::time_t at = std::mktime(&tm);
  return at < 0 ? -1 : static_cast<long long>(at) * 1000 + millis;
}

// The demo's own pacing: the record and the log are read again every 100 ms,
// and what came from both since is shown in the order it happened.
int FollowClass(const std::string& recordFile, DWORD pid, const std::string& lessonFile, const std::string& logDir,
                int limitS) {
  using Clock = std::chrono::steady_clock;
  const bool scripted = e2e_tool::HasTeacherScript(lessonFile);
  const auto started = Clock::now();
  e2e_tool::LiveLog log(logDir, static_cast<pid_t>(pid));
  e2e_tool::Identity identity;
  bool identityShown = false, rtcJoined = false, signallingJoined = false, entered = false;
  int logins = 0;
  long long wallStartMs = -1, lastTime = -1;
  // Empty until the event happened: the end of the teacher's script, the first error prompt, and
  // the last round that brought new lines. The exits below are measured from these moments.
  std::optional<Clock::time_point> over, errorUp, quietSince;
  // How many record lines were handled already; the file is read from its start in each round and
  // this many are skipped.
  size_t seen = 0;

  auto onRecord = [&](const std::string& line) {
    e2e_tool::NoteIdentity(line, lessonFile, identity);
    std::string stage = e2e_tool::StageOf(line);
    // The count rises only on this stage, because && stops before it otherwise. The second login
    // gets the explanation; the first and any after the second are shown plain.
    if (stage == "teacher heard NotifyUserLogin" && ++logins == 2) {
      stage += " again (" + std::string(e2e_tool::kSecondLoginNotice) + ")";
    }
    if (!stage.empty()) Stage(stage);
    // The parts of the identity come from separate record lines, so it is shown once, at the line
    // that completes it.
    if (!identityShown && identity.Complete()) {
      identityShown = true;
      Stage("KorvelLive is " + identity.Text());
    }
    // Compares the raw text, so it depends on the record being written without a space after the
    // colon. The first such line sets the time.
    if (line.find("\"event\":\"teacherEnd\"") != std::string::npos && !over) over = Clock::now();
  };
  e2e_tool::ReplyCodes codes;
  auto onLog = [&](const std::string& line) {
    // Each log line has to pass through here in order, since the path and the reply's code stand
    // on different lines and codes remembers the path between calls.
    if (const std::string failed = codes.Next(line); !failed.empty()) Stage("web API " + failed + " (KorvelLive's log)");
    if (std::optional<e2e_tool::Prompt> prompt = e2e_tool::PromptOf(line, StringTable())) {
      Stage("KorvelLive shows " + e2e_tool::Describe(*prompt));
      // Retry prompts and the one after a class end are shown but do not stop the following. Later
      // errors do not move the time of the first.
      if (!prompt->classOver && prompt->kind != "retry" && !errorUp) errorUp = Clock::now();
    }
    if (const size_t at = line.find("live window picture "); at != std::string::npos) {
      // 20 is the length of "live window picture ", so what follows it is printed.
      Stage("picture of the live window: " + line.substr(at + 20));
    }
    rtcJoined = rtcJoined || line.find("RTC join:  Success") != std::string::npos;
    signallingJoined = signallingJoined || line.find("RTM join:  Success") != std::string::npos;
    const bool page = line.find("CRtcLiveHostWnd -> loading the lesson's page") != std::string::npos;
    // The joins may come in either order and in different rounds, hence the two remembered flags.
    // A lesson shown as a page counts as entered without them.
    if (!entered && ((rtcJoined && signallingJoined) || page)) {
      entered = true;
      Stage(page ? "KorvelLive shows the lesson's page" : "KorvelLive is in the class (signalling and RTC joined)");
    }
  };

  struct Item {
    long long at;
    bool fromRecord;
    std::string line;
  };
  for (;;) {
    std::vector<Item> items;
    std::ifstream in(recordFile);
    size_t index = 0;
    for (std::string line; std::getline(in, line); ++index) {
      if (index < seen) continue;
      seen = index + 1;
      // Times are worked out while reading in file order, because a line's time needs the start
      // given by an earlier one; sorting comes later.
      items.push_back({RecordTime(line, wallStartMs), true, line});
    }
    // Values in braces are evaluated from left to right, so LogTime reads the line before it is
    // moved away.
    for (std::string& line : log.NewLines()) items.push_back({LogTime(line), false, std::move(line)});
    // A line without a time keeps the place of the one before it.
    for (Item& item : items) {
      // lastTime is kept between rounds and does not go back: the times 100, -1, 90 become 100,
      // 100, 90. A line without a stamp therefore sorts with its neighbours instead of to the
      // front.
      if (item.at < 0) item.at = lastTime;
      lastTime = std::max(lastTime, item.at);
    }
    // Stable, so lines with the same time keep their order, the record's ahead of the log's
    // because they were added first.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.at < b.at; });
    for (const Item& item : items) {
      if (item.fromRecord) onRecord(item.line);
      else onLog(item.line);
    }
    std::fflush(stdout);
    const auto now = Clock::now();
    // The first round sets it even without lines, so it holds a value wherever it is read below.
    if (!items.empty() || !quietSince) quietSince = now;
    // A moment after the end, for the lines that come with it.
    if (errorUp && now - *errorUp > std::chrono::seconds(1)) {
      std::printf("    an error prompt is up: following stops\n");
      return 4;
    }
    if (over && now - *over > std::chrono::seconds(3)) return 0;
    // Without a script no end will be recorded, so three seconds without a new line after entering
    // stand for it.
    if (!scripted && entered && now - *quietSince > std::chrono::seconds(3)) {
      std::printf("    the lesson has no teacher script: nothing is left to wait for\n");
      return 5;
    }
    // Comes after this round's lines were shown, so what the program logged before it ended still
    // appears.
    if (!Alive(pid)) return 3;
    if (now - started > std::chrono::seconds(limitS)) {
      const long long waited = std::chrono::duration_cast<std::chrono::seconds>(now - started).count();
      std::printf("    waited %lld s for %s; it did not come\n", waited,
                  scripted ? "the end of the teacher's script" : "KorvelLive to enter the class");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Name and number of arguments are tested together, so a known command with too few or too many
// falls through to the usage text at the end, as does a pid that is no number. argc and argv start
// behind the command's name.
int Command(const std::string& command, int argc, char** argv) {
  DWORD pid = 0;
  if (command == "scramble" && argc == 0) {
    // Reads up to the end of input. Line ends at the back are then removed, since a shell's echo
    // adds one that is not part of the text and would change the result.
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::printf("%s\n", ScrambleHexString(text).c_str());
    return 0;
  }
  if (command == "drag-full-windows" && argc <= 1) {
    if (argc == 1) {
      const std::string value = argv[0];
      if (value != "0" && value != "1") return Usage();
      // The new value goes in the second parameter; the flag has it stored in the user's settings
      // as well. Success turns into exit code 0.
      return SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, value == "1", nullptr, SPIF_UPDATEINIFILE) ? 0 : 1;
    }
    BOOL on = FALSE;
    if (!SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &on, 0)) return 1;
    std::printf("%d\n", on ? 1 : 0);
    return 0;
  }
  if ((command == "lesson-id" || command == "lesson-cookie") && argc == 1) {
    // The service's own reader, so a lesson that extends another reads the same.
    service::Lesson lesson;
    std::string error;
    if (!lesson.Load(argv[0], error)) {
      std::fprintf(stderr, "korvel_e2e_tool: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s\n", command == "lesson-id" ? lesson.LessonId().c_str() : ScrambleHexString(lesson.Cookie()).c_str());
    return 0;
  }
  // Follows the shell's convention, 0 for yes, so a script can use the command directly as a
  // condition.
  if (command == "has-teacher-script" && argc == 1) return e2e_tool::HasTeacherScript(argv[0]) ? 0 : 1;
  if (command == "wait-live-window" && argc == 1 && ParsePid(argv[0], pid)) {
    // The demo's own pacing; nothing here is a test.
    for (int i = 0; i < 600; ++i) {
      // The window is looked for before the process is checked; 600 rounds of 100 ms make the 60
      // seconds.
      if (LiveWindowOf(pid) != nullptr) return 0;
      if (!Alive(pid)) return 3;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "korvel_e2e_tool: process %lu showed no live window within 60 s\n",
                 static_cast<unsigned long>(pid));
    return 1;
  }
  int seconds = 0;
  if (command == "wait-end" && argc == 2 && ParsePid(argv[0], pid) && ParseSeconds(argv[1], seconds)) {
    for (int i = 0; i < seconds * 10; ++i) {
      if (!Alive(pid)) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // One more look after the last pause, so an end during it still counts.
    return Alive(pid) ? 1 : 0;
  }
  if (command == "follow-class") {
    int limit = 180;
    // The option is read by hand because main's option parsing stops at the command's name.
    // Shifting argc and argv past the pair leaves the same four arguments with or without it.
    if (argc >= 2 && std::strcmp(argv[0], "--limit") == 0) {
      if (!ParseSeconds(argv[1], limit)) return Usage();
      argc -= 2;
      argv += 2;
    }
    // The pid is the second argument, between the record and the lesson.
    if (argc == 4 && ParsePid(argv[1], pid)) return FollowClass(argv[0], pid, argv[2], argv[3], limit);
    return Usage();
  }
  if (command == "class-account" && (argc == 2 || argc == 3)) {
    const e2e_tool::Account account = e2e_tool::ClassAccount(argv[0], argv[1], argc == 3 ? argv[2] : "", StringTable());
    for (const std::string& line : account.lines) std::printf("  %s\n", line.c_str());
    if (!account.failure.empty()) std::printf("  what failed: %s\n", account.failure.c_str());
    // Not entered gives 4 whatever else went wrong; 0 and 5 tell apart a run without and with a
    // failure.
    return account.entered ? (account.failure.empty() ? 0 : 5) : 4;
  }
  if (command == "click" && (argc == 3 || argc == 4) && ParsePid(argv[0], pid)) {
    // Stays 0 when SECONDS is left out, which means a single attempt.
    int seconds = 0;
    if (argc == 4 && !ParseSeconds(argv[3], seconds)) return Usage();
    // The caller passes the bare name: XML_LIVE_HOSTWND becomes LAYOUT:XML_LIVE_HOSTWND, the form
    // the toolkit looks up.
    const std::wstring layout = L"LAYOUT:" + Utf8ToWide(argv[1]);
    const e2e::ClickResult result =
        e2e::ClickLayoutButtonWithin(static_cast<pid_t>(pid), layout, Utf8ToWide(argv[2]), seconds * 1000);
    if (result != e2e::ClickResult::Clicked)
      std::fprintf(stderr, "korvel_e2e_tool: %s %s: %s\n", argv[1], argv[2], e2e::Describe(result));
    // The enum's numbers are the exit codes of the usage text, so reordering its values would
    // change what scripts see.
    return static_cast<int>(result);
  }
  if (command == "close-live-window" && argc == 1 && ParsePid(argv[0], pid)) {
    HWND wnd = LiveWindowOf(pid);
    // The message is only posted, so 0 does not mean the window has closed; wait-end tells when
    // the process is gone.
    return wnd != nullptr && PostMessageW(wnd, WM_CLOSE, 0, 0) ? 0 : 1;
  }
  return Usage();
}

}  // namespace

// Handles the options in front of the command, then looks for a help request behind it and leaves
// the rest to Command. Without a command it ends with the usage text and 2.
int main(int argc, char** argv) {
  static const option kOptions[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
  // Options before the command only ("+"); the command's own come after it.
  opterr = 0;
  // getopt's own messages are switched off above, so the wording for an unknown option is the one
  // printed here.
  for (int c; (c = getopt_long(argc, argv, "+h", kOptions, nullptr)) != -1;) {
    if (c == 'h') {
      std::fputs(kUsage, stdout);
      return 0;
    }
    std::fprintf(stderr, "korvel_e2e_tool: unknown option %s\n", argv[optind - 1]);
    return Usage();
  }
  if (optind >= argc) return Usage();
  const std::string command = argv[optind];
  // Help is looked for among all the command's arguments before it runs, so "click --help" prints
  // the text instead of failing on the missing ones.
  for (int i = optind + 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  // For "korvel_e2e_tool wait-end 42 5", argc is 4 and optind 1, so Command gets 2 arguments
  // starting at "42".
  return Command(command, argc - optind - 1, argv + optind + 1);
}
