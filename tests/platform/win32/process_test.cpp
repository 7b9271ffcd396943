/*
 * Starts real child processes through the Win32 calls and checks how command lines are split, how
 * processes start and end, how a pipe serves as standard input, and how named mutexes act across
 * processes. The helper program runs either through CreateProcessW or through wintest::Child, and
 * answers by a file, an exit code or a line of output. The order of steps matters: a pipe's read
 * end is closed here after the child has started, and output files are read after the wait for its
 * end. Mutex tests read the helper's line first, so that it holds the name by then.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <windows.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

// The words are copied out before LocalFree, because the pointer array and the strings it points
// to are one block that a single free releases. The array must also end with a null pointer after
// the n words.
std::vector<std::wstring> Split(const wchar_t* line) {
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(line, &n);
  std::vector<std::wstring> out(argv, argv + n);
  EXPECT_EQ(argv[n], nullptr);
  LocalFree(argv);
  return out;
}

// The first word has its own rule: a quote just ends it and a backslash is plain. In later words,
// 2n backslashes before a quote give n backslashes and the quote opens or closes a quoted part,
// while 2n+1 give n backslashes and a literal quote. So three backslashes and a quote before a
// become one backslash, a quote and a. A doubled quote inside quotes gives one literal quote.
TEST(CommandLine, SplitsByTheWindowsRules) {
  struct Case {
    const wchar_t* line;
    std::vector<std::wstring> words;
  };
  const Case cases[] = {
      {L"prog a b", {L"prog", L"a", L"b"}},
      {L"prog  \t a\t\tb  ", {L"prog", L"a", L"b"}},
      {L"\"C:\\Program Files\\Korvel\\KorvelLive.exe\" key=value x", {L"C:\\Program Files\\Korvel\\KorvelLive.exe", L"key=value", L"x"}},
      {L"\"C:\\dir\\\" next", {L"C:\\dir\\", L"next"}},  // no escapes in the program name
      {L"p \"a b\" c", {L"p", L"a b", L"c"}},
      {L"p a\"b c\"d", {L"p", L"ab cd"}},
      {L"p \\\"a", {L"p", L"\"a"}},              // \" is a literal quote
      {L"p \\\\\"a b\"", {L"p", L"\\a b"}},        // \\" is a backslash, then a quote
      {L"p \\\\\\\"a", {L"p", L"\\\"a"}},         // \\\" is a backslash and a quote
      {L"p a\\\\b c\\", {L"p", L"a\\\\b", L"c\\"}},  // backslashes without a quote stay
      {L"p \"\" x", {L"p", L"", L"x"}},
      {L"p \"a\"\"b\"", {L"p", L"a\"b"}},
      {L"\"KorvelLive\" restart", {L"KorvelLive", L"restart"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Split(c.line), c.words) << std::string(c.line, c.line + wcslen(c.line)).c_str();
}

TEST(CommandLine, OwnCommandLineSplitsBackIntoArguments) {
  // Linux keeps the arguments here with a zero byte after each, so reading up to the zero byte
  // yields one argument at a time, empty ones included.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::wstring> expected;
  std::string arg;
  while (std::getline(in, arg, '\0')) expected.emplace_back(arg.begin(), arg.end());
  auto got = Split(GetCommandLineW());
  ASSERT_EQ(got.size(), expected.size());
  // Starts at 1: the program name counts towards the size compared above, but its text is not
  // compared.
  for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]);
}

// Widens the path byte by byte, which is right for ASCII; a multibyte character would come out as
// several wide ones.
std::wstring HelperW() {
  std::string path = KORVEL_WIN32_HELPER;
  return std::wstring(path.begin(), path.end());
}

TEST(Processes, ChildGetsTheSplitWordsAndItsExitCodeIsKept) {
  // Per process: parallel runs of this suite must not share the file.
  const std::string out = testing::TempDir() + "korvel_args_" + std::to_string(getpid()) + ".txt";
  // The helper writes the words after the file name in brackets, one to a line, so blanks and
  // quotes inside a word show. The string is not const because CreateProcessW takes a writable
  // command line.
  std::wstring line = L"\"" + HelperW() + L"\" args " + std::wstring(out.begin(), out.end()) +
                      L" plain \"with blank\" \"quote\\\"inside\" tail\\";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = 0;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_NE(pi.dwProcessId, 0u);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  // 99 is none of the codes expected here, so a call that leaves it unwritten is noticed.
  DWORD code = 99;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 0u);
  // Both handles belong to the caller and must go before pi is filled again by the second start
  // below.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::ifstream in(out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  EXPECT_EQ(lines, (std::vector<std::string>{"[plain]", "[with blank]", "[quote\"inside]", "[tail\\]"}));
  std::remove(out.c_str());

  // "X.exe" names the executable X.
  std::wstring exe = L"\"" + HelperW() + L".exe\" exit 7";
  ASSERT_TRUE(CreateProcessW(nullptr, exe.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 7u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

TEST(Processes, PipeOnStandardInputCarriesTheLineAndItsEnd) {
  const std::string out = testing::TempDir() + "korvel_stdin_" + std::to_string(getpid()) + ".txt";
  std::wstring line = L"\"" + HelperW() + L"\" stdin-copy " + std::wstring(out.begin(), out.end());
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // Without this flag hStdInput would be ignored. It goes with the TRUE for handle inheritance in
  // the CreateProcessW call.
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = readEnd;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
  // The child holds its own copy; ours must go, or its end never comes.
  CloseHandle(readEnd);
  const std::string text = "4B4C4D\n";
  DWORD written = 0;
  // The 7 bytes fit into the pipe's buffer, so the write returns even if the child has not begun
  // to read.
  EXPECT_TRUE(WriteFile(writeEnd, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  EXPECT_EQ(written, text.size());
  // Closing the last write end is what the child sees as end of input; kept open, it would leave
  // the child reading until the wait below runs out.
  CloseHandle(writeEnd);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0) << "the child never saw its input end";
  DWORD code = 99;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::ifstream in(out, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, text);
  std::remove(out.c_str());
}

// On a POSIX system a write to a pipe without a reader raises SIGPIPE, which ends the process by
// default. Here the write must come back as a plain failure instead.
TEST(Processes, WriteToAPipeWhoseReaderEndedFailsWithoutEndingUs) {
  std::wstring line = L"\"" + HelperW() + L"\" exit 0";
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = readEnd;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
  // Together with the child's end this removes the last reader; with our copy still open the write
  // below would succeed.
  CloseHandle(readEnd);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(writeEnd, "x\n", 2, &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  CloseHandle(writeEnd);

  // A standard handle that is no file is refused, and nothing starts.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // si still names the read end closed above, so the field is replaced before si is used again. A
  // failed start hands out no handles, so nothing in pi is closed afterwards.
  si.hStdInput = event;
  EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(event);
}

TEST(Processes, MissingProgramFailsWithSystemText) {
  std::wstring line = L"\"/nonexistent/KorvelNothing.exe\" restart";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  // Taken at once, since later calls may replace the thread's last error.
  const DWORD error = GetLastError();
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of this pointer,
  // hence the cast. The call stores its own block there, which the caller frees with LocalFree.
  LPWSTR text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                 reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  ASSERT_GT(n, 0u);
  EXPECT_STREQ(text, L"The system cannot find the file specified.\r\n");
  LocalFree(text);
  // Eight characters cannot hold the sentence, and the answer is 0 rather than a cut text. An
  // unknown message number gives 0 too, so the last error is what names that case.
  wchar_t small[8];
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error, 0, small, 8, nullptr), 0u);
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 987654, 0, small, 8, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
}

TEST(Processes, ListedByImageNameAndTerminated) {
  std::wstring line = L"\"" + HelperW() + L"\" wait";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_TIMEOUT);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, STILL_ACTIVE);

  // Between fork and exec the child still carries this program's name, so an early snapshot can
  // miss it. Up to 1000 tries with a pause of 1 ms give it about a second or more.
  bool listed = false;
  for (int attempt = 0; attempt < 1000 && !listed; ++attempt) {  // until the child has exec'd
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32FirstW(snap, &entry); ok; ok = Process32NextW(snap, &entry))
      if (entry.th32ProcessID == pi.dwProcessId && lstrcmpiW(entry.szExeFile, L"korvel_win32_helper") == 0)
        listed = true;
    CloseHandle(snap);
    if (!listed) usleep(1000);
  }
  EXPECT_TRUE(listed);

  // A second handle, opened by id with just the right to terminate, ends the process; the first
  // handle must then report that end.
  HANDLE other = OpenProcess(PROCESS_TERMINATE, FALSE, pi.dwProcessId);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(TerminateProcess(other, 0));
  CloseHandle(other);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  GetExitCodeProcess(pi.hProcess, &code);
  // The 0 given to TerminateProcess is not what comes back: the code is 137, which is 128 plus
  // signal 9, as shells report a killed process.
  EXPECT_EQ(code, 128u + 9u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

TEST(Processes, WaitOnAnOpenedProcessEndsWhenItDies) {
  wintest::Child child({"wait"});
  HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(child.Pid()));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
  // A value no wait returns, so an unfinished wait cannot pass for a result. The kill may come
  // before or after the waiter starts to wait; both orders must end in WAIT_OBJECT_0.
  std::atomic<DWORD> result{0xdead};
  std::thread waiter([&] { result = WaitForSingleObject(h, INFINITE); });
  child.Kill();
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  CloseHandle(h);
}

TEST(NamedMutexes, SecondCreateInProcessSharesTheMutex) {
  HANDLE a = CreateMutexW(nullptr, TRUE, L"{KorvelTest-InProcess}");
  EXPECT_EQ(GetLastError(), 0u);
  // Asking for ownership has no effect on a mutex that exists already: the single ReleaseMutex
  // below is enough to free it.
  HANDLE b = CreateMutexW(nullptr, TRUE, L"{KorvelTest-InProcess}");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  std::atomic<DWORD> other{0};
  // Ownership belongs to a thread, and this one would be let in again at once, so another thread
  // has to ask.
  std::thread t([&] { other = WaitForSingleObject(b, 0); });
  t.join();
  EXPECT_EQ(other.load(), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(a));
  std::thread t2([&] {
    other = WaitForSingleObject(b, 0);
    ReleaseMutex(b);
  });
  t2.join();
  EXPECT_EQ(other.load(), WAIT_OBJECT_0);
  CloseHandle(a);
  CloseHandle(b);
  HANDLE c = CreateMutexW(nullptr, TRUE, L"{KorvelTest-InProcess}");
  EXPECT_EQ(GetLastError(), 0u);  // every handle was closed: a new mutex
  CloseHandle(c);
}

TEST(NamedMutexes, HeldByAnotherProcessUntilItIsKilled) {
  const wchar_t* name = L"{4BF9594F-9760-4D7D-9E88-C57E78C70F1C}";
  auto holder = std::make_unique<wintest::Child>(std::vector<std::string>{"mutex", "{4BF9594F-9760-4D7D-9E88-C57E78C70F1C}"});
  // The number is the last error after the helper's create: 0 for a new mutex, 183 for
  // ERROR_ALREADY_EXISTS. Waiting for the line makes sure the helper came first.
  ASSERT_EQ(holder->ReadLine(), "mutex 0");

  HANDLE m = CreateMutexW(nullptr, TRUE, name);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
  wintest::Child second({"mutex", "{4BF9594F-9760-4D7D-9E88-C57E78C70F1C}"});
  EXPECT_EQ(second.ReadLine(), "mutex 183");
  second.Kill();

  holder->Kill();  // a crash: nobody releases it
  // The result is WAIT_OBJECT_0 and not WAIT_ABANDONED, so the waiter is not told that the owner
  // died without releasing.
  EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);

  wintest::Child after({"mutex", "{4BF9594F-9760-4D7D-9E88-C57E78C70F1C}"});
  EXPECT_EQ(after.ReadLine(), "mutex 0");  // the name died with its holders
}

// Linux lists each thread of the process as a directory here.
int ThreadCount() {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory() ? 1 : 0;
  return n;
}

// Another process's end and a named mutex's release elsewhere wake a wait by
// themselves: nothing runs for an open handle nobody waits on.
TEST(Processes, OpenHandlesRunNothingUntilWaitedOn) {
  wintest::Child child({"wait"});
  // Counted after the child was started, so threads that Child itself may run are already in the
  // number.
  const int before = ThreadCount();
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(child.Pid()));
  ASSERT_NE(process, nullptr);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, L"{KorvelTest-NothingRuns}");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_TIMEOUT);
  EXPECT_EQ(ThreadCount(), before);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
  CloseHandle(process);
}

TEST(NamedMutexes, AWaitIsWokenByTheReleaseInAnotherProcess) {
  wintest::Child holder({"mutex", "{KorvelTest-ReleasedElsewhere}"});
  ASSERT_EQ(holder.ReadLine(), "mutex 0");
  HANDLE m = CreateMutexW(nullptr, FALSE, L"{KorvelTest-ReleasedElsewhere}");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  std::atomic<DWORD> result{0xdead};
  std::thread waiter([&] {
    result = WaitForSingleObject(m, 60000);
    if (result == WAIT_OBJECT_0) ReleaseMutex(m);
  });
  // Holds the kill back until the wait is under way. Otherwise the mutex could be free before the
  // waiter asks, and no wake-up would be tested.
  ASSERT_TRUE(win32::WaitForTimedWaiters(1)) << "the waiter never waited";
  EXPECT_EQ(result.load(), 0xdeadu);
  holder.Kill();
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  CloseHandle(m);
}

}  // namespace
