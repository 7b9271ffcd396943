/*
 * Checks what the platform layer reports about the system and the machine, and how it opens
 * targets and keeps window properties. Most answers can be replaced for a test, by an environment
 * variable or by setters such as SetShellLauncher and SetAdapters. Those replacements hold for the
 * whole program, so each test or its fixture takes them back at the end. Where the machine's real
 * values are read, the checks use relations that hold on any machine, such as available memory not
 * exceeding the total.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

namespace {

TEST(VersionTest, ConfigurationTextAndCalls) {
  // Major and minor are required; build, product kind and service pack may follow, and what is
  // left out becomes 0 or workstation. So 10 fails for want of a minor number, 6.1. for the dot
  // with no number after it, and desktop as an unknown word.
  struct Case {
    const char* text;
    bool valid;
    DWORD major, minor, build;
    BYTE type;
    WORD sp;
  } cases[] = {
      {"10.0", true, 10, 0, 0, VER_NT_WORKSTATION, 0},
      {"6.1.7601,server,sp1", true, 6, 1, 7601, VER_NT_SERVER, 1},
      {"6.0,sp2", true, 6, 0, 0, VER_NT_WORKSTATION, 2},
      {"10", false, 0, 0, 0, 0, 0},
      {"6.1,desktop", false, 0, 0, 0, 0, 0},
      {"6.1.", false, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    win32::OsVersionConfig parsed;
    ASSERT_EQ(win32::ParseOsVersion(c.text, &parsed), c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(parsed.major, c.major) << c.text;
    EXPECT_EQ(parsed.minor, c.minor) << c.text;
    EXPECT_EQ(parsed.build, c.build) << c.text;
    EXPECT_EQ(parsed.productType, c.type) << c.text;
    EXPECT_EQ(parsed.servicePackMajor, c.sp) << c.text;
  }

  unsetenv("KORVEL_OS_VERSION");
  // Each change of the variable in this test is followed by this reset before the version is asked
  // for again; keep the two together.
  win32::ResetOsVersion();
  OSVERSIONINFOEXW info{};
  // The size tells the call that the larger structure is passed, the one with product type and
  // service pack.
  info.dwOSVersionInfoSize = sizeof(info);
  ASSERT_TRUE(GetVersionExW(&info));
  EXPECT_EQ(info.dwMajorVersion, 10u);
  EXPECT_EQ(info.dwMinorVersion, 0u);
  EXPECT_EQ(info.wProductType, VER_NT_WORKSTATION);

  setenv("KORVEL_OS_VERSION", "6.0.6002,sp2", 1);
  win32::ResetOsVersion();
  ASSERT_TRUE(GetVersionExW(&info));
  EXPECT_EQ(info.dwMajorVersion, 6u);
  EXPECT_EQ(info.wServicePackMajor, 2);
  EXPECT_EQ(std::wstring(info.szCSDVersion), L"Service Pack 2");

  auto rtl = reinterpret_cast<void (*)(DWORD*, DWORD*, DWORD*)>(
      GetProcAddress(LoadLibraryW(L"ntdll.dll"), "RtlGetNtVersionNumbers"));
  ASSERT_NE(rtl, nullptr);
  // Minor starts at 9 because 0 is expected, so a value left unwritten is noticed.
  DWORD major = 0, minor = 9, build = 0;
  rtl(&major, &minor, &build);
  EXPECT_EQ(major, 6u);
  EXPECT_EQ(minor, 0u);
  // Just the low 16 bits are compared with the build number; the upper bits may carry other data.
  EXPECT_EQ(build & 0xFFFF, 6002u);

  OSVERSIONINFOW tooSmall{};
  // 4 bytes match no version structure, so the call must refuse to fill it.
  tooSmall.dwOSVersionInfoSize = 4;
  EXPECT_FALSE(GetVersionExW(&tooSmall));
  unsetenv("KORVEL_OS_VERSION");
  win32::ResetOsVersion();
}

// The launcher set by a test captures that test's local variables by reference. Left in place, it
// would write to a vector that is gone when the next ShellExecuteW runs.
class ShellTest : public ::testing::Test {
 protected:
  void TearDown() override { win32::SetShellLauncher(nullptr); }
};

TEST_F(ShellTest, RecorderReceivesTheOpenVerb) {
  std::vector<std::wstring> seen;
  win32::SetShellLauncher([&](const std::wstring& verb, const std::wstring& file, const std::wstring& params, int show) {
    seen.push_back(verb + L"|" + file + L"|" + params + L"|" + std::to_wstring(show));
    return 42;
  });
  HINSTANCE result = ShellExecuteW(nullptr, L"open", L"https://example.test/a?b=1", nullptr, nullptr, SW_SHOWNORMAL);
  // The launcher's number comes back as the handle value. The null parameters reach it as empty
  // text, which is why two bars stand side by side in the record below.
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(result), 42);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], L"open|https://example.test/a?b=1||1");
}

// A script named xdg-open is put in a folder at the front of PATH, so the real launch path runs
// but ends in a record of the arguments instead of a browser.
TEST_F(ShellTest, OpenRunsXdgOpenWithTheTargetAsOneArgument) {
  const auto folder = std::filesystem::temp_directory_path() / ("korvel_shell_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto record = folder / "args.txt";
  {
    std::ofstream script(folder / "xdg-open");
    // The script writes the argument count and the first argument to another file and then renames
    // it. The rename within one folder makes the record appear complete, so the loop that waits
    // for its existence cannot read half of it.
    script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" << (folder / "partial").string() << "\"\nmv \""
           << (folder / "partial").string() << "\" \"" << record.string() << "\"\n";
  }
  std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
  // Copied into a string, because setenv may make the pointer from getenv invalid.
  const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (folder.string() + ":" + oldPath).c_str(), 1);

  // Shell syntax in the target must reach the program as plain text.
  const std::wstring url = L"https://example.test/a b;touch \"$HOME/x\"&c=$(id)";
  HINSTANCE result = ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  setenv("PATH", oldPath.c_str(), 1);
  // By the ShellExecute convention, values above 32 mean success and the rest are errors.
  EXPECT_GT(reinterpret_cast<std::intptr_t>(result), 32);

  // The helper runs on its own; wait (bounded) for its record.
  for (int i = 0; i < 1000 && !std::filesystem::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(record);
  std::stringstream content;
  content << in.rdbuf();
  // The leading 1 is the argument count: the blank and the semicolon did not split the target, and
  // neither $HOME nor $(id) was expanded.
  EXPECT_EQ(content.str(), "1\nhttps://example.test/a b;touch \"$HOME/x\"&c=$(id)\n");
  std::filesystem::remove_all(folder);

  EXPECT_LE(reinterpret_cast<std::intptr_t>(ShellExecuteW(nullptr, L"print", L"x", nullptr, nullptr, 1)), 32);
  // A target that starts with a dash would be read as an option by xdg-open, so it is refused.
  EXPECT_LE(reinterpret_cast<std::intptr_t>(ShellExecuteW(nullptr, L"open", L"--help", nullptr, nullptr, 1)), 32);
}

TEST_F(ShellTest, PropertyStoreKeepsCommittedValuesPerWindow) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof(cls);
  cls.lpfnWndProc = DefWindowProcW;
  cls.lpszClassName = L"KorvelShellTestWindow";
  RegisterClassExW(&cls);
  HWND window = CreateWindowExW(0, cls.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // A second window of the same class shows that the value belongs to the window and not to the
  // class.
  HWND other = CreateWindowExW(0, cls.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(window && other);
  IPropertyStore* store = nullptr;
  ASSERT_EQ(SHGetPropertyStoreForWindow(window, IID_IPropertyStore, reinterpret_cast<void**>(&store)), S_OK);
  PROPVARIANT value{};
  ASSERT_EQ(InitPropVariantFromString(L"KorvelStudentApp", &value), S_OK);
  EXPECT_EQ(store->SetValue(PKEY_AppUserModel_ID, value), S_OK);
  // Cleared before the commit, yet the text is read back later: the store holds its own copy and
  // the caller keeps ownership of value.
  PropVariantClear(&value);
  EXPECT_EQ(win32::CommittedWindowProperty(window, PKEY_AppUserModel_ID), L"");  // not yet committed
  EXPECT_EQ(store->Commit(), S_OK);
  // The committed value is read after the store is released, so it must live with the window and
  // not with this object.
  store->Release();
  EXPECT_EQ(win32::CommittedWindowProperty(window, PKEY_AppUserModel_ID), L"KorvelStudentApp");
  EXPECT_EQ(win32::CommittedWindowProperty(other, PKEY_AppUserModel_ID), L"");

  ASSERT_EQ(SHGetPropertyStoreForWindow(window, IID_IPropertyStore, reinterpret_cast<void**>(&store)), S_OK);
  ASSERT_EQ(store->GetValue(PKEY_AppUserModel_ID, &value), S_OK);
  EXPECT_EQ(std::wstring(value.pwszVal), L"KorvelStudentApp");
  PropVariantClear(&value);
  // An empty variant removes the property, again not before Commit.
  PROPVARIANT empty{VT_EMPTY, nullptr};
  store->SetValue(PKEY_AppUserModel_ID, empty);
  store->Commit();
  store->Release();
  EXPECT_EQ(win32::CommittedWindowProperty(window, PKEY_AppUserModel_ID), L"");

  // Starts as a non-null pointer, to show that a refused interface sets it to null.
  void* wrong = reinterpret_cast<void*>(1);
  EXPECT_EQ(SHGetPropertyStoreForWindow(window, GUID{}, &wrong), E_NOINTERFACE);
  EXPECT_EQ(wrong, nullptr);
  EXPECT_LT(SHGetPropertyStoreForWindow(nullptr, IID_IPropertyStore, &wrong), 0);
  win32::ForgetWindowProperties(window);
  DestroyWindow(other);
  EXPECT_LT(SHGetPropertyStoreForWindow(other, IID_IPropertyStore, &wrong), 0);  // gone
  DestroyWindow(window);
}

// Architectures, adapters and exports set by a test are shared by the whole program, so they are
// reset for the next one.
class MachineFactsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    win32::ResetMachineFacts();
    win32::RestoreSystemModules();
  }
};

TEST_F(MachineFactsTest, Architectures) {
  struct Case {
    const char* machine;
    WORD architecture;
  } cases[] = {{"x86_64", PROCESSOR_ARCHITECTURE_AMD64}, {"aarch64", PROCESSOR_ARCHITECTURE_ARM64},
               {"i686", PROCESSOR_ARCHITECTURE_INTEL},   {"armv7l", PROCESSOR_ARCHITECTURE_ARM},
               {"ia64", PROCESSOR_ARCHITECTURE_IA64},    {"riscv64", PROCESSOR_ARCHITECTURE_UNKNOWN}};
  for (const auto& c : cases) EXPECT_EQ(win32::ArchitectureOfMachine(c.machine), c.architecture) << c.machine;

  SYSTEM_INFO native{}, process{};
  GetNativeSystemInfo(&native);
  GetSystemInfo(&process);
  EXPECT_EQ(native.wProcessorArchitecture, process.wProcessorArchitecture);  // a 64-bit build
  EXPECT_GT(native.dwNumberOfProcessors, 0u);

  // The first value is the machine's and the second the process's, here a 32-bit program on a
  // 64-bit machine. The export found by name must give the same native answer as the setter asked
  // for.
  win32::SetProcessorArchitectures(PROCESSOR_ARCHITECTURE_AMD64, PROCESSOR_ARCHITECTURE_INTEL);
  auto exported = reinterpret_cast<void (*)(SYSTEM_INFO*)>(
      GetProcAddress(LoadLibraryW(L"kernel32.dll"), "GetNativeSystemInfo"));
  ASSERT_NE(exported, nullptr);
  exported(&native);
  GetSystemInfo(&process);
  EXPECT_EQ(native.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_EQ(process.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
}

TEST_F(MachineFactsTest, AdaptersList) {
  win32::SetAdapters({{"eth0", {0x00, 0x1A, 0x2B, 0x0C, 0x4D, 0x5E}}, {"wlan0", {1, 2, 3, 4, 5, 6}}});
  // The usual two steps: a first call with too little room reports the bytes needed, here two
  // entries, and a second call with that much room fills the list.
  ULONG size = 10;
  EXPECT_EQ(GetAdaptersInfo(nullptr, &size), static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(size, 2 * sizeof(IP_ADAPTER_INFO));
  std::vector<unsigned char> buffer(size);
  auto* list = reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data());
  ASSERT_EQ(GetAdaptersInfo(list, &size), static_cast<ULONG>(ERROR_SUCCESS));
  EXPECT_STREQ(list->AdapterName, "eth0");
  EXPECT_EQ(list->AddressLength, 6u);
  EXPECT_EQ(list->Address[1], 0x1A);
  ASSERT_NE(list->Next, nullptr);
  EXPECT_STREQ(list->Next->AdapterName, "wlan0");
  EXPECT_EQ(list->Next->Next, nullptr);

  win32::SetAdapters({});
  EXPECT_EQ(GetAdaptersInfo(list, &size), static_cast<ULONG>(ERROR_NO_DATA));

  // The machine's own list never holds the loopback interface.
  win32::ResetMachineFacts();
  size = 0;
  // A machine may have no adapter besides loopback, so both answers are accepted and the list is
  // walked just when there is one.
  const ULONG first = GetAdaptersInfo(nullptr, &size);
  ASSERT_TRUE(first == ERROR_NO_DATA || first == ERROR_BUFFER_OVERFLOW);
  if (first == ERROR_BUFFER_OVERFLOW) {
    buffer.assign(size, 0);
    // Taken again, because assign may have moved the buffer and left the old pointer dangling.
    list = reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data());
    ASSERT_EQ(GetAdaptersInfo(list, &size), static_cast<ULONG>(ERROR_SUCCESS));
    for (auto* it = list; it; it = it->Next) EXPECT_STRNE(it->AdapterName, "lo");
  }
}

TEST_F(MachineFactsTest, TimesAndMemory) {
  FILETIME idle{}, kernel{}, user{};
  ASSERT_TRUE(GetSystemTimes(&idle, &kernel, &user));
  // Joins the two 32-bit halves into one number for comparing: high 1 and low 5 give 4294967301.
  auto value = [](const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  EXPECT_GE(value(kernel), value(idle));  // kernel time includes idle time

  MEMORYSTATUSEX status{};
  EXPECT_FALSE(GlobalMemoryStatusEx(&status));  // length not set
  status.dwLength = sizeof(status);
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  EXPECT_GT(status.ullTotalPhys, 0u);
  EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);
  EXPECT_LE(status.dwMemoryLoad, 100u);
  MEMORYSTATUS plain{};
  GlobalMemoryStatus(&plain);
  // The total is compared because it stays the same between the two calls, while the available
  // amount may change.
  EXPECT_EQ(plain.dwTotalPhys, status.ullTotalPhys);
}

}  // namespace
