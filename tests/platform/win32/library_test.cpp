/*
 * Checks library loading where DLL names stand for shared objects: how names are translated, how
 * system modules and their exports are looked up, and how real shared objects are opened and
 * closed. Tests can take system modules or exports away, which affects later lookups, so the
 * fixture restores them after each test, even one that an assertion ended early.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <windows.h>

namespace {

class LibraryTest : public ::testing::Test {
 protected:
  void TearDown() override { win32::RestoreSystemModules(); }
};

TEST_F(LibraryTest, SharedObjectNames) {
  // The ".dll" ending is matched without case and replaced by ".so", "lib" goes before the file
  // name but after any folder, and backslashes become slashes. A name without that ending, or with
  // nothing before it, stays as it is.
  struct Case {
    const char* name;
    const char* object;
  } cases[] = {
      {"z.dll", "libz.so"},
      {"KorvelRes.DLL", "libKorvelRes.so"},
      {"/opt/app/CrashReport.dll", "/opt/app/libCrashReport.so"},
      {"dir\\sub\\Foo.dll", "dir/sub/libFoo.so"},
      {"libz.so.1", "libz.so.1"},
      {".dll", ".dll"},
  };
  for (const auto& c : cases) EXPECT_EQ(win32::SharedObjectName(c.name), c.object) << c.name;
}

TEST_F(LibraryTest, SystemModulesExportByNameAndCanLoseExports) {
  HMODULE user32 = LoadLibraryW(L"user32.dll");
  ASSERT_NE(user32, nullptr);
  // Neither case nor a missing ending matters: each spelling gives the same handle.
  EXPECT_EQ(LoadLibraryA("USER32.DLL"), user32);
  EXPECT_EQ(LoadLibraryA("user32"), user32);
  EXPECT_NE(GetProcAddress(user32, "SetProcessDPIAware"), nullptr);
  EXPECT_NE(GetProcAddress(user32, "SetProcessDpiAwarenessInternal"), nullptr);
  EXPECT_EQ(GetProcAddress(user32, "setprocessdpiaware"), nullptr);  // export names are exact
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

  for (const char* module : {"Shcore.dll", "ntdll.dll", "kernel32.dll"}) EXPECT_NE(LoadLibraryA(module), nullptr) << module;

  win32::RemoveSystemExport("user32.dll", "SetProcessDpiAwarenessInternal");
  // The removal shows through a handle opened before it, and the module's other exports stay.
  EXPECT_EQ(GetProcAddress(user32, "SetProcessDpiAwarenessInternal"), nullptr);
  EXPECT_NE(GetProcAddress(user32, "SetProcessDPIAware"), nullptr);

  win32::RemoveSystemModule("shcore.dll");
  // Clears the thread's error value, so the code checked below must come from the failed load.
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(L"Shcore.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  win32::RestoreSystemModules();
  HMODULE shcore = LoadLibraryW(L"Shcore.dll");
  ASSERT_NE(shcore, nullptr);
  EXPECT_NE(GetProcAddress(shcore, "GetDpiForMonitor"), nullptr);
  // Restoring also brings the export back for the old handle, without loading user32 again.
  EXPECT_NE(GetProcAddress(user32, "SetProcessDpiAwarenessInternal"), nullptr);
  EXPECT_TRUE(FreeLibrary(shcore));
  EXPECT_TRUE(FreeLibrary(user32));
}

TEST_F(LibraryTest, SharedObjectsOpenByLibraryNameAndByPath) {
  HMODULE zlib = LoadLibraryW(L"z.dll");
  ASSERT_NE(zlib, nullptr) << "libz.so (zlib1g-dev) is needed";
  using VersionFn = const char* (*)();
  auto version = reinterpret_cast<VersionFn>(GetProcAddress(zlib, "zlibVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(version()).substr(0, 2), "1.");
  EXPECT_EQ(GetProcAddress(zlib, "NoSuchExport"), nullptr);
  // A name pointer with a value this small is an export number, not text; asking for number 2
  // finds nothing here.
  EXPECT_EQ(GetProcAddress(zlib, reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(2))), nullptr);

  // The same object copied under another name, opened by its "X.dll" path.
  Dl_info info{};
  // Finds the file that holds the loaded function, so the test need not know where zlib is
  // installed.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(version), &info), 0);
  // The process id keeps runs at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("korvel_library_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(info.dli_fname, folder / "libKorvelProbe.so",
                             std::filesystem::copy_options::overwrite_existing);
  // The path names KorvelProbe.dll, while the file copied above is libKorvelProbe.so: the
  // translation must work inside a full path too.
  HMODULE probe = LoadLibraryA((folder / "KorvelProbe.dll").c_str());
  ASSERT_NE(probe, nullptr);
  EXPECT_NE(GetProcAddress(probe, "zlibVersion"), nullptr);
  EXPECT_TRUE(FreeLibrary(probe));
  EXPECT_TRUE(FreeLibrary(zlib));
  EXPECT_FALSE(FreeLibrary(probe));  // already closed
  std::filesystem::remove_all(folder);

  SetLastError(0);
  EXPECT_EQ(LoadLibraryA((folder / "Missing.dll").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(LoadLibraryW(L"NoSuchLibraryAnywhere.dll"), nullptr);
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
}

}  // namespace
