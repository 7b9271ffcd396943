// Image paths of processes, the kernel32 export for them, executable icons
// and the file part of a path.
#include <gtest/gtest.h>

#include <string>

#include "win32/library.h"
#include "win32/sync.h"
#include "win32/psapi.h"
#include "win32/toolhelp.h"

namespace {

// Fake processes and removed exports are state of the whole test program, so they are undone after
// each test; otherwise a later test would find the export missing.
class PsapiTest : public ::testing::Test {
 protected:
  void TearDown() override {
    win32::ClearFakeProcesses();
    win32::RestoreSystemModules();
  }
  // Looks the export up anew on each call, so it returns null once a test has removed it.
  static PFN_QueryFullProcessImageNameW Query() {
    return reinterpret_cast<PFN_QueryFullProcessImageNameW>(
        GetProcAddress(LoadLibraryW(L"kernel32.dll"), "QueryFullProcessImageNameW"));
  }
};

TEST_F(PsapiTest, OwnProcessImageComesFromBothQueries) {
  wchar_t modules[MAX_PATH] = {0};
  ASSERT_GT(GetModuleFileNameExW(GetCurrentProcess(), nullptr, modules, MAX_PATH), 0u);
  EXPECT_EQ(std::wstring(PathFindFileNameW(modules)), L"korvel_platform_win32_tests");
  PFN_QueryFullProcessImageNameW query = Query();
  ASSERT_NE(query, nullptr);
  wchar_t image[MAX_PATH] = {0};
  // Goes in as the room in characters and comes out as the length without the closing zero.
  DWORD size = MAX_PATH;
  ASSERT_TRUE(query(GetCurrentProcess(), 0, image, &size));
  EXPECT_EQ(std::wstring(image), std::wstring(modules));
  EXPECT_EQ(size, std::wstring(image).size());
  // The two calls treat a short buffer differently: this query fails, while GetModuleFileNameExW
  // further down fills 5 places with 4 characters and a zero.
  wchar_t small[4] = {0};
  DWORD smallSize = 4;
  EXPECT_FALSE(query(GetCurrentProcess(), 0, small, &smallSize));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  wchar_t cut[5] = {0};
  EXPECT_EQ(GetModuleFileNameExW(GetCurrentProcess(), nullptr, cut, 5), 4u) << "cut to size - 1";
}

// Three kinds of process: 0x6101 gives its path to GetModuleFileNameExW, 0x6102 opens with the
// limited right and gives its path just to the query, and 0x6103 cannot be opened at all.
TEST_F(PsapiTest, TestProcessesAnswerAsTheyAreSetUp) {
  win32::AddFakeProcess({0x6101, L"C:\\apps\\open.exe"});
  win32::AddFakeProcess({0x6102, L"C:\\apps\\limited.exe", true, false, true});
  win32::AddFakeProcess({0x6103, L"C:\\apps\\closed.exe", false});
  wchar_t path[MAX_PATH];
  HANDLE open = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, 0x6101);
  ASSERT_NE(open, nullptr);
  EXPECT_GT(GetModuleFileNameExW(open, nullptr, path, MAX_PATH), 0u);
  EXPECT_EQ(std::wstring(path), L"C:\\apps\\open.exe");
  CloseHandle(open);
  HANDLE limited = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0x6102);
  ASSERT_NE(limited, nullptr);
  EXPECT_EQ(GetModuleFileNameExW(limited, nullptr, path, MAX_PATH), 0u);
  DWORD size = MAX_PATH;
  EXPECT_TRUE(Query()(limited, 0, path, &size));
  EXPECT_EQ(std::wstring(path), L"C:\\apps\\limited.exe");
  CloseHandle(limited);
  EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 0x6103), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  win32::RemoveSystemExport("kernel32.dll", "QueryFullProcessImageNameW");
  EXPECT_EQ(Query(), nullptr);
}

TEST_F(PsapiTest, IconsLiveUntilDestroyedOnce) {
  // Counts are compared with this start value, so icons left by other tests do not matter.
  const size_t before = win32::LiveIconCount();
  SHFILEINFOW info{};
  ASSERT_NE(SHGetFileInfoW(L"C:\\apps\\open.exe", 0, &info, sizeof info, SHGFI_ICON | SHGFI_SMALLICON), 0u);
  ASSERT_NE(info.hIcon, nullptr);
  EXPECT_EQ(std::wstring(info.szDisplayName), L"open.exe");
  HICON extracted = ExtractIconW(nullptr, L"/usr/bin/true", 0);
  ASSERT_NE(extracted, nullptr);
  EXPECT_EQ(win32::LiveIconCount(), before + 2);
  EXPECT_TRUE(DestroyIcon(info.hIcon));
  EXPECT_FALSE(DestroyIcon(info.hIcon)) << "a second destroy finds no icon";
  EXPECT_TRUE(DestroyIcon(extracted));
  EXPECT_EQ(win32::LiveIconCount(), before);
  EXPECT_EQ(SHGetFileInfoW(L"", 0, &info, sizeof info, SHGFI_ICON), 0u);
}

// The name becomes the test's suffix, where googletest takes letters, digits and underscores but
// no blanks.
struct FileNameCase {
  const char* name;
  const wchar_t* path;
  const wchar_t* file;
};

class FileNameTest : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(FileNameTest, FilePartFollowsTheLastSeparator) {
  EXPECT_EQ(std::wstring(PathFindFileNameW(GetParam().path)), GetParam().file);
}

const FileNameCase kFileNames[] = {
    {"Backslashes", L"C:\\Program Files\\App\\app.exe", L"app.exe"},
    {"Slashes", L"/usr/lib/korvel/KorvelLive", L"KorvelLive"},
    {"DriveOnly", L"C:app.exe", L"app.exe"},
    {"BareName", L"app.exe", L"app.exe"},
    {"TrailingSeparator", L"C:\\dir\\", L"dir\\"},
    {"Empty", L"", L""},
};

INSTANTIATE_TEST_SUITE_P(Psapi, FileNameTest, ::testing::ValuesIn(kFileNames),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
