#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "child_process.h"

// A change made for the session only is what the session reads, and a crash
// of the program that made it never reaches the stored value: a new session
// (another runtime folder) reads the stored one.
TEST(SystemParameters, ASessionOnlyChangeOutlivesACrashOnlyInItsSession) {
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, SPIF_UPDATEINIFILE));
  {
    wintest::Child crasher({"drag-session-crash", "0"});
    EXPECT_EQ(crasher.ReadLine(), "changed");
  }
  BOOL session = TRUE;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &session, 0));
  EXPECT_FALSE(session);

  const std::string otherSession = wintest::TestRuntimeDir() + "-next-session";
  std::filesystem::create_directories(otherSession);
  std::filesystem::permissions(otherSession, std::filesystem::perms::owner_all);
  wintest::Child nextSession({"drag"}, {"KORVEL_RUNTIME_DIR=" + otherSession});
  EXPECT_EQ(nextSession.ReadLine(), "drag 1");

  // A stored change is the session's value as well.
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, SPIF_UPDATEINIFILE));
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &session, 0));
  EXPECT_TRUE(session);
  std::filesystem::remove_all(otherSession);
}
