/*
 * Sets registry values, system parameters and the thread's execution state, and checks them by
 * reading them back here and in helper processes. Registry and parameters are stored outside the
 * process, so a value set by one process must be seen by the next. The drag and screen saver tests
 * read the current value first and write it back after their change, because later tests share it.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "child_process.h"

namespace {

TEST(Registry, RoundTripAcrossProcesses) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\KorvelNothing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Korvel", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            &disposition),
            ERROR_SUCCESS);
  // The size passed is in bytes and includes the closing zero: 16 letters and the zero make 17
  // characters.
  const wchar_t text[] = L"KorvelStudentApp";
  ASSERT_EQ(RegSetValueExW(key, L"Identity", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
            ERROR_SUCCESS);
  const DWORD number = 0x1234;
  ASSERT_EQ(RegSetValueExW(key, L"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
  // A REG_DWORD must be 4 bytes long, so 2 are refused.
  EXPECT_EQ(RegSetValueExW(key, L"Bad", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 2),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(key);

  HKEY again = nullptr;
  // Key and value names ignore case: the key was created as Software\Korvel and the value as
  // Identity.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\korvel", 0, KEY_READ, &again), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // A null data pointer asks for type and size alone, so a caller can allocate first.
  EXPECT_EQ(RegQueryValueExW(again, L"identity", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, sizeof text);
  // With too little room the call fails but still reports the full size needed, not the 4
  // characters offered.
  wchar_t small[4];
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExW(again, L"Identity", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof text);
  DWORD read = 0;
  size = sizeof read;
  EXPECT_EQ(RegQueryValueExW(again, L"Count", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size), ERROR_SUCCESS);
  EXPECT_EQ(read, number);
  EXPECT_EQ(RegQueryValueExW(again, L"Absent", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);

  // The key is still open here, so the child's answer shows that a value reaches other processes
  // without waiting for this one to end.
  wintest::Child child({"regget", "Identity"});
  EXPECT_EQ(child.ReadLine(), "value KorvelStudentApp");
  EXPECT_EQ(RegDeleteValueW(again, L"Identity"), ERROR_SUCCESS);
  wintest::Child after({"regget", "Identity"});
  EXPECT_EQ(after.ReadLine(), "missing");
  RegCloseKey(again);
  EXPECT_EQ(RegCloseKey(again), ERROR_INVALID_HANDLE);
}

TEST(SystemParameters, SetByOneProcessReadByTheNext) {
  BOOL start = FALSE;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &start, 0));
  // The child sets the opposite of the start value, so there is a change to see either way: from
  // TRUE it is given 0, answers drag 0, and FALSE is read here.
  wintest::Child setter({"drag", start ? "0" : "1"});
  EXPECT_EQ(setter.ReadLine(), start ? "drag 0" : "drag 1");
  BOOL now = start;
  SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &now, 0);
  EXPECT_EQ(now, start ? FALSE : TRUE);
  // Restored to the start value, as the programs do at shut-down.
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, start, nullptr, SPIF_UPDATEINIFILE));
  wintest::Child reader({"drag"});
  EXPECT_EQ(reader.ReadLine(), start ? "drag 1" : "drag 0");
}

TEST(SystemParameters, ScreenSaverWorkAreaAndErrors) {
  BOOL saver = FALSE;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &saver, 0));
  EXPECT_TRUE(SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDCHANGE));
  // Starts as TRUE, so a read that writes nothing fails the check.
  BOOL off = TRUE;
  SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &off, 0);
  EXPECT_FALSE(off);
  SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, saver, nullptr, SPIF_SENDCHANGE);

  RECT area{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
  EXPECT_GT(area.right, area.left);
  RECT custom{0, 0, 1600, 860};
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETWORKAREA, 0, &custom, 0));
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  EXPECT_EQ(area.right, 1600);
  EXPECT_EQ(area.bottom, 860);
  // Left equals right and top equals bottom, so the area has no size and is refused. An unknown
  // action and a null result pointer fail as well.
  RECT empty{10, 10, 10, 10};
  EXPECT_FALSE(SystemParametersInfoW(SPI_SETWORKAREA, 0, &empty, 0));
  EXPECT_FALSE(SystemParametersInfoW(0x9999, 0, &area, 0));
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, nullptr, 0));
}

// The parameter file is the user's to edit: a stored work area that is no
// rectangle with a size, or whose numbers do not fit, is not used.
TEST(SystemParameters, StoredWorkAreaWithoutASizeIsNotUsed) {
  RECT monitor{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &monitor, 0));
  // In turn: right and bottom lie before left and top (1 - 5 = -4), a number exceeds 32 bits, one
  // number is missing, a comma trails, and a letter stands for a number.
  for (const char* stored : {"5,5,1,1", "0,0,99999999999,10", "0,0,10", "0,0,10,10,", "a,0,10,10"}) {
    // Mode w empties the file, so the line written next is its whole content in each round.
    std::FILE* f = std::fopen((wintest::TestUserDir() + "/sysparams").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "WorkArea=%s\n", stored);
    std::fclose(f);
    RECT area{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) << stored;
    EXPECT_GT(area.right, area.left) << stored;
    EXPECT_GT(area.bottom, area.top) << stored;
  }
  std::remove((wintest::TestUserDir() + "/sysparams").c_str());
}

TEST(ExecutionState, ContinuousStateIsKeptAndReleased) {
  const EXECUTION_STATE before = win32::CurrentExecutionState();
  // Each call returns the state it replaces, so the results form a chain: the value set here comes
  // back from the next call.
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED), before);
  EXPECT_EQ(win32::CurrentExecutionState(), ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
  // ES_CONTINUOUS without other flags drops the display and system requests.
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
  EXPECT_EQ(win32::CurrentExecutionState(), ES_CONTINUOUS);
}

}  // namespace
