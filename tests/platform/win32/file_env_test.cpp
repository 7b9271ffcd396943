/*
 * Calls the Win32 API for folders, files, searches, environment variables, GUIDs, local time and
 * locks on a POSIX system, then checks the outcome through the return value, the thread's
 * last-error code and what std::filesystem sees on disk. Tests that touch disk share a fixture
 * that gives each test its own temporary folder and turns relative names into wide paths. The
 * last-error code is shared state: a later call may replace it, so it is read right after the call
 * under test, and some tests reset it first to rule out a leftover value.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and root_ is
    // taken from the string only after the call.
    std::string pattern = (fs::temp_directory_path() / "korvel-win32-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // Most tests never create ro.txt. The error_code overloads let this step and the removal fail
    // quietly instead of throwing during cleanup.
    fs::permissions(root_ / "ro.txt", fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  std::wstring W(const std::string& relative) const { return (root_ / relative).wstring(); }
  // The stream is a temporary, so it is flushed and closed at the end of the statement and the
  // next call already sees the full content. An existing file is replaced, not appended to.
  void Touch(const std::string& relative, const std::string& text = "x") const {
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  fs::path root_;
};

TEST_F(Scratch, FoldersOneLevelAndWholeTrees) {
  EXPECT_TRUE(CreateDirectoryW(W("a").c_str(), nullptr));
  SetLastError(0);
  EXPECT_FALSE(CreateDirectoryW(W("a").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // The parent x does not exist yet. CreateDirectoryW makes a single level only, so it must report
  // a missing path and not create x along the way.
  EXPECT_FALSE(CreateDirectoryW(W("x/y").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  // Makes x, x/y and x/y/z in one call. The error code is the return value here, so GetLastError
  // is not consulted.
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, W("x/y/z").c_str(), nullptr), ERROR_SUCCESS);
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, W("x/y/z").c_str(), nullptr), ERROR_ALREADY_EXISTS);
  // Backslashes separate folders too.
  const std::wstring mixed = root_.wstring() + L"\\m\\n";
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, mixed.c_str(), nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(fs::is_directory(root_ / "m" / "n"));

  EXPECT_EQ(GetFileAttributesW(W("x/y").c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  Touch("x/y/z/f");
  // A folder that still holds a file must be refused; the same call succeeds below once f is
  // deleted.
  EXPECT_FALSE(RemoveDirectoryW(W("x/y/z").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_TRUE(DeleteFileW(W("x/y/z/f").c_str()));
  EXPECT_TRUE(RemoveDirectoryW(W("x/y/z").c_str()));
  EXPECT_EQ(GetFileAttributesW(W("x/y/z").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Scratch, MovesAndCopies) {
  // The different lengths show whose content survives: b has 1 byte before the replacing move and
  // must have 3 afterwards.
  Touch("a", "aaa");
  Touch("b", "b");
  SetLastError(0);
  EXPECT_FALSE(MoveFileExW(W("a").c_str(), W("b").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(MoveFileExW(W("a").c_str(), W("b").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(fs::file_size(root_ / "b"), 3u);
  // TRUE means fail if the destination exists, which a file copied onto itself always does. The
  // same flag lets the first copy to c through and stops the second, while FALSE overwrites.
  EXPECT_FALSE(CopyFileW(W("b").c_str(), W("b").c_str(), TRUE));
  EXPECT_TRUE(CopyFileW(W("b").c_str(), W("c").c_str(), TRUE));
  EXPECT_FALSE(CopyFileW(W("b").c_str(), W("c").c_str(), TRUE));
  EXPECT_TRUE(CopyFileW(W("b").c_str(), W("c").c_str(), FALSE));
  EXPECT_EQ(fs::file_size(root_ / "c"), 3u);
}

// No write permission bit at all is the read-only attribute.
TEST_F(Scratch, ReadOnlyFilesCannotBeWrittenOrDeleted) {
  Touch("ro.txt", "keep");
  fs::permissions(root_ / "ro.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_NE(GetFileAttributesW(W("ro.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  // Root may open a file whatever its mode bits say, so under root these refusals have to come
  // from the call's own look at the read-only attribute.
  EXPECT_EQ(_wfopen(W("ro.txt").c_str(), L"r+b"), nullptr);
  EXPECT_EQ(_wfopen(W("ro.txt").c_str(), L"wb"), nullptr);
  FILE* reader = _wfopen(W("ro.txt").c_str(), L"rb");
  ASSERT_NE(reader, nullptr);
  fclose(reader);
  // POSIX deletion depends on the write permission of the folder, not of the file, so the refusal
  // must come from checking the file's own bits.
  EXPECT_FALSE(DeleteFileW(W("ro.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(fs::exists(root_ / "ro.txt"));
}

TEST_F(Scratch, FindListsEntriesWithDotsAndPatterns) {
  Touch("one.txt");
  Touch("two.log");
  fs::create_directory(root_ / "sub");
  fs::create_directory_symlink(root_ / "sub", root_ / "link");
  WIN32_FIND_DATAW data{};
  // By Windows convention *.* matches every name, even one without a dot such as sub.
  HANDLE find = FindFirstFileW(W("*.*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  std::set<std::wstring> names;
  DWORD subAttributes = 0, linkAttributes = 0;
  // FindFirstFileW has already filled data with the first entry, so the body must run before
  // FindNextFileW overwrites it. Names go into a set because the listing order is not fixed.
  do {
    names.insert(data.cFileName);
    if (std::wstring(data.cFileName) == L"sub") subAttributes = data.dwFileAttributes;
    if (std::wstring(data.cFileName) == L"link") linkAttributes = data.dwFileAttributes;
  } while (FindNextFileW(find, &data));
  // Shows that the loop ended because the entries ran out and not because of some other error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(find));
  EXPECT_FALSE(FindClose(find));
  EXPECT_EQ(names, (std::set<std::wstring>{L".", L"..", L"one.txt", L"two.log", L"sub", L"link"}));
  EXPECT_EQ(subAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(linkAttributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);

  find = FindFirstFileW(W("*.log").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::wstring(data.cFileName), L"two.log");
  EXPECT_FALSE(FindNextFileW(find, &data));
  FindClose(find);
  EXPECT_EQ(FindFirstFileW(W("missing/*.*").c_str(), &data), INVALID_HANDLE_VALUE);

  // Removing a link to a folder removes the link only.
  EXPECT_TRUE(RemoveDirectoryW(W("link").c_str()));
  EXPECT_TRUE(fs::is_directory(root_ / "sub"));
}

TEST_F(Scratch, EnvironmentAndSpecialFolders) {
  setenv("KORVEL_TEST_VALUE", "abc", 1);
  wchar_t buffer[8];
  // On success the count leaves out the terminator, giving 3 for abc. When the buffer is too small
  // the result is the size needed with the terminator, so a buffer of 3 gives 4.
  EXPECT_EQ(GetEnvironmentVariableW(L"KORVEL_TEST_VALUE", buffer, 8), 3u);
  EXPECT_EQ(std::wstring(buffer), L"abc");
  EXPECT_EQ(GetEnvironmentVariableW(L"KORVEL_TEST_VALUE", buffer, 3), 4u);  // size needed
  unsetenv("KORVEL_TEST_VALUE");
  EXPECT_EQ(GetEnvironmentVariableW(L"KORVEL_TEST_VALUE", buffer, 8), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));

  const char* home = getenv("HOME");
  // Copied before HOME is changed, since setenv may invalidate the pointer getenv returned.
  const std::string savedHome = home ? home : "";
  // HOME and the configuration folder point into the scratch folder so that the lookups below
  // create nothing in the real home.
  setenv("HOME", root_.c_str(), 1);
  unsetenv("XDG_DOCUMENTS_DIR");
  setenv("XDG_CONFIG_HOME", (root_ / "cfg").c_str(), 1);
  wchar_t path[MAX_PATH];
  EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, TRUE));
  EXPECT_EQ(fs::path(path), root_ / "Documents");
  EXPECT_TRUE(fs::is_directory(root_ / "Documents"));
  // The last argument asks for the folder to be created. With FALSE the path is still returned,
  // but cfg must not appear on disk.
  EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, FALSE));
  EXPECT_EQ(fs::path(path), root_ / "cfg");
  EXPECT_FALSE(fs::exists(root_ / "cfg"));
  unsetenv("XDG_CONFIG_HOME");
  if (home) {
    setenv("HOME", savedHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

TEST(Guid, RandomVersionFour) {
  GUID a{}, b{};
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  // The version sits in the top four bits of Data3, so 0x4A1B >> 12 is 4. The variant is the top
  // two bits of Data4[0], which must be binary 10: 0xA7 & 0xC0 is 0x80.
  EXPECT_EQ(a.Data3 >> 12, 4);
  EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);
  EXPECT_FALSE(a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3);
}

TEST(LocalTime, FieldsInRange) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  EXPECT_GE(now.wYear, 2024);
  EXPECT_TRUE(now.wMonth >= 1 && now.wMonth <= 12);
  EXPECT_TRUE(now.wDay >= 1 && now.wDay <= 31);
  // Days count from 0 for Sunday. The fields are unsigned, so only those starting at 1 need a
  // lower bound.
  EXPECT_LE(now.wDayOfWeek, 6);
  EXPECT_LE(now.wHour, 23);
  EXPECT_LE(now.wMilliseconds, 999);
}

}  // namespace

namespace {

struct Disposition {
  const char* name;
  DWORD disposition;
  bool existing;
  bool opens;
  // Checked after successful opens too: CREATE_ALWAYS and OPEN_ALWAYS return a valid handle and
  // still report ERROR_ALREADY_EXISTS when the file was there.
  DWORD lastError;
  std::uintmax_t sizeAfter;  // of a 5-byte file when it existed
};

TEST_F(Scratch, CreateFileDispositions) {
  const Disposition cases[] = {
      {"create new, missing", CREATE_NEW, false, true, ERROR_SUCCESS, 0},
      {"create new, existing", CREATE_NEW, true, false, ERROR_FILE_EXISTS, 5},
      {"create always, existing", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 0},
      {"open existing, missing", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, 0},
      {"open existing, existing", OPEN_EXISTING, true, true, ERROR_SUCCESS, 5},
      {"open always, missing", OPEN_ALWAYS, false, true, ERROR_SUCCESS, 0},
      {"open always, existing", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 5},
      {"truncate existing, existing", TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A fresh name for each row keeps one case from finding the file of another.
    const std::string name = "f" + std::to_string(n++);
    if (c.existing) Touch(name, "hello");
    // No row expects this value, so a successful open must itself set ERROR_SUCCESS; leaving the
    // old code in place would fail the test.
    SetLastError(12345);
    HANDLE file = CreateFileW(W(name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << c.name;
    EXPECT_EQ(GetLastError(), c.lastError) << c.name;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    // A failed open must neither create a missing file nor remove an existing one.
    EXPECT_EQ(fs::exists(root_ / name), c.existing || c.opens) << c.name;
    if (fs::exists(root_ / name)) {
      EXPECT_EQ(fs::file_size(root_ / name), c.sizeAfter) << c.name;
    }
  }
}

TEST_F(Scratch, FileHandleReadWriteSeekAndCut) {
  HANDLE file = CreateFileW(W("data").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(file, "line one\r\n", 10, &done, nullptr));
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), 10u);
  EXPECT_TRUE(WriteFile(file, "two", 3, &done, nullptr));
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), 0u);
  char buffer[32] = {};
  EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "line one\r\ntwo");
  // Reading at the end of the file succeeds with a count of 0; it is not an error.
  EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));  // at the end
  EXPECT_EQ(done, 0u);
  // The file holds 10 + 3 = 13 bytes, so three back from the end is 10. SetEndOfFile cuts at that
  // position, which drops "two" and leaves the 10 bytes checked after closing.
  EXPECT_EQ(SetFilePointer(file, -3, nullptr, FILE_END), 10u);
  EXPECT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  CloseHandle(file);
  EXPECT_EQ(fs::file_size(root_ / "data"), 10u);

  // Read-only access cannot write; a read-only file cannot be opened to write.
  file = CreateFileW(W("data").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WriteFile(file, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(file);
  EXPECT_FALSE(ReadFile(file, buffer, 1, &done, nullptr));  // closed

  Touch("ro.txt");
  fs::permissions(root_ / "ro.txt", fs::perms::owner_read);
  EXPECT_EQ(CreateFileW(W("ro.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  file = CreateFileW(W("ro.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

}  // namespace

namespace {

// A whole-file lock held through one handle keeps a second handle of the
// same file out, in this process as in another, until it is let go; a
// waiting lock is taken as soon as the holder lets go.
TEST_F(Scratch, FileLocksKeepOtherHandlesOutUntilReleased) {
  // Each call gives a separate handle to the same file: the first creates it, the second finds it.
  // Both share reading and writing, so neither open shuts the other out.
  auto open = [&] {
    return CreateFileW(W("lock").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_ALWAYS, 0, nullptr);
  };
  HANDLE first = open();
  HANDLE second = open();
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(LockFileEx(first, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, nullptr));
  SetLastError(0);
  // Without LOCKFILE_FAIL_IMMEDIATELY this call would wait forever, because the thread that must
  // release the first lock is this one.
  EXPECT_FALSE(LockFileEx(second, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));

  std::atomic<bool> taken{false};
  std::thread waiter([&] {
    if (LockFileEx(second, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, nullptr)) taken = true;
  });
  EXPECT_FALSE(taken.load()) << "the lock was taken while held";
  // The release has to come before the join, as the waiter cannot finish while first holds the
  // lock.
  ASSERT_TRUE(UnlockFileEx(first, 0, 1, 0, nullptr));
  waiter.join();
  EXPECT_TRUE(taken.load());
  // The waiter thread took this lock, yet this thread can release it: the lock belongs to the
  // handle, not to the thread.
  EXPECT_TRUE(UnlockFileEx(second, 0, 1, 0, nullptr));

  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  EXPECT_FALSE(LockFileEx(read, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, nullptr)) << "a pipe has no lock";
  for (HANDLE h : {first, second, read, write}) CloseHandle(h);
}

}  // namespace
