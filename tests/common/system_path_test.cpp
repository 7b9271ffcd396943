// The machine-wide PATH edit, over the per-user registry file of a scratch
// user folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <string>

#include "common/FileUtil.h"
#include "support/ScratchDir.h"

namespace {

const wchar_t kEnvKey[] = L"System\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Prepares one private registry per process and gives the tests raw access to the Path value, so
// that AddToSystemPath is checked against stored data.
class SystemPathTest : public ::testing::Test {
 protected:
  // The registry file's folder is fixed at its first use in a process, so
  // each test needs a process of its own (as CTest runs them).
  void SetUp() override {
    // The fixture is built anew for each test, but this static outlives it, so a second test in
    // the same process is skipped.
    static bool used = false;
    if (used) GTEST_SKIP() << "run each test in a process of its own";
    used = true;
    setenv("KORVEL_USER_DIR", dir_.Path().c_str(), 1);
  }

  // Creates the key when it is absent. A test of the missing key must therefore not call this
  // first.
  void WritePath(const std::wstring& value, DWORD type = REG_EXPAND_SZ) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEnvKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: "/usr/bin" has 8 characters and is stored
    // as 9.
    ASSERT_EQ(RegSetValueExW(key, L"Path", 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  std::wstring ReadPath(DWORD* type = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnvKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return L"<no key>";
    DWORD size = 0, t = 0;
    // Without a buffer this call only reports the size in bytes, which the second call needs to
    // fill a string of the right length.
    RegQueryValueExW(key, L"Path", nullptr, &t, nullptr, &size);
    std::wstring value(size / sizeof(wchar_t), L'\0');
    RegQueryValueExW(key, L"Path", nullptr, &t, reinterpret_cast<BYTE*>(value.data()), &size);
    RegCloseKey(key);
    // The stored terminator is part of the size, so without this cut the result would never equal
    // a plain literal.
    if (const size_t nul = value.find(L'\0'); nul != std::wstring::npos) value.resize(nul);
    if (type) *type = t;
    return value;
  }

  testsupport::ScratchDir dir_;
};

TEST_F(SystemPathTest, MissingKeyFails) { EXPECT_FALSE(AddToSystemPath(L"/opt/korvel")); }

TEST_F(SystemPathTest, AppendsOnlyWhenNotListed) {
  struct Case {
    std::wstring before, folder, after;
  };
  const Case cases[] = {
      {L"", L"/opt/korvel", L"/opt/korvel"},
      {L"/usr/bin", L"/opt/korvel", L"/usr/bin;/opt/korvel"},
      {L"/usr/bin;", L"/opt/korvel", L"/usr/bin;/opt/korvel"},
      {L"/usr/bin;/OPT/Korvel/", L"/opt/korvel", L"/usr/bin;/OPT/Korvel/"},
      {L"/opt/korvel;/usr/bin", L"/opt/korvel/", L"/opt/korvel;/usr/bin"},
      {L";;/usr/bin", L"/opt/korvel", L";;/usr/bin;/opt/korvel"},
  };
  // A folder counts as listed whatever its case or trailing slash, and the value then stays as it
  // was. Otherwise one ";" is added unless the value is empty or already ends in one; the empty
  // entries in ";;/usr/bin" are kept.
  for (const auto& c : cases) {
    WritePath(c.before);
    EXPECT_TRUE(AddToSystemPath(c.folder));
    EXPECT_EQ(ReadPath(), c.after);
  }
}

TEST_F(SystemPathTest, LongValueIsReadWholeAndTypeKept) {
  std::wstring longPath;
  // This makes 7489 characters once the last ";" is gone. folder399 stands at the very end, so a
  // shortened read would miss it and append it a second time.
  for (int i = 0; i < 400; ++i) longPath += L"/usr/lib/folder" + std::to_wstring(i) + L";";
  longPath.pop_back();
  WritePath(longPath, REG_SZ);
  EXPECT_TRUE(AddToSystemPath(L"/usr/lib/folder399"));
  EXPECT_EQ(ReadPath(), longPath);
  EXPECT_TRUE(AddToSystemPath(L"/opt/korvel"));
  DWORD type = 0;
  EXPECT_EQ(ReadPath(&type), longPath + L";/opt/korvel");
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
}

}  // namespace
