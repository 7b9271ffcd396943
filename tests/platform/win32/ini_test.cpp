/*
 * Checks the private profile calls, which read and write ini files, against a real file on disk.
 * The fixture gives each test an empty folder and the full path of one file in it; on Windows a
 * bare name would be looked up in the Windows folder instead. A test either writes the starting
 * bytes itself or lets the first write call create the file. It then checks results through the
 * API, and where line endings or encoding matter, through the raw bytes.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include "shared/TestFolder.h"

namespace {

class Profiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(testing::TempDir()) /
           korvel_test::TestFolderName("korvel_ini_");
    // Clears whatever an interrupted run may have left under this name; the write test needs its
    // first call to create the file.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "AgoraRTM.ini").wstring();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Binary mode keeps the line endings and UTF-16 bytes as given. The temporary stream closes at
  // the end of the statement, so the bytes are in the file before the next profile call opens it.
  void WriteFile(const std::string& bytes) { std::ofstream(dir_ / "AgoraRTM.ini", std::ios::binary) << bytes; }
  std::string ReadFile() {
    std::ifstream in(dir_ / "AgoraRTM.ini", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Also checks on each read that the returned count is the text's length without its terminator,
  // including when the text was cut. The size must be at least 1, because the buffer is read up to
  // its terminator.
  std::wstring Get(const wchar_t* section, const wchar_t* key, const wchar_t* def = L"", DWORD size = 260) {
    std::vector<wchar_t> buffer(size);
    const DWORD n = GetPrivateProfileStringW(section, key, def, buffer.data(), size, path_.c_str());
    EXPECT_EQ(n, wcslen(buffer.data()));
    return buffer.data();
  }
  std::filesystem::path dir_;
  std::wstring path_;
};

TEST_F(Profiles, ReadsWithWindowsRules) {
  // Mixes both line endings, a comment, spaces around a key and its value, and both kinds of
  // quotes. The reads below expect the outer spaces and the one pair of quotes to be gone.
  WriteFile(
      "; comment\r\n[BaseInfo]\r\n  AppID = abc123  \r\nAppCertificatedId=\"quoted value\"\r\n"
      "[urls]\nHomePage=https://example.test/a?b=c\nYunYin='single'\n[LessonID]\nLessonID=4711\nneg=-5\nbad=x9\n");
  struct Case {
    const wchar_t* section;
    const wchar_t* key;
    std::wstring want;
  };
  // The HomePage value holds a second equals sign: only the first one on a line separates key from
  // value, so "?b=c" must stay.
  const Case cases[] = {
      {L"BaseInfo", L"AppID", L"abc123"},
      {L"baseinfo", L"APPID", L"abc123"},  // no case
      {L"BaseInfo", L"AppCertificatedId", L"quoted value"},
      {L"urls", L"HomePage", L"https://example.test/a?b=c"},
      {L"urls", L"YunYin", L"single"},
      {L"urls", L"WangXiao", L"fallback"},  // missing key: the default
      {L"nosuch", L"AppID", L"fallback"},
  };
  for (const auto& c : cases) EXPECT_EQ(Get(c.section, c.key, L"fallback"), c.want);
  // Four characters of room hold three of "abc123" and the terminator.
  EXPECT_EQ(Get(L"BaseInfo", L"AppID", L"", 4), L"abc");  // cut to the buffer
  EXPECT_EQ(GetPrivateProfileIntW(L"LessonID", L"LessonID", 0, path_.c_str()), 4711u);
  // The call returns an unsigned number, so -5 arrives as 4294967291 and needs the cast back.
  EXPECT_EQ(static_cast<int>(GetPrivateProfileIntW(L"LessonID", L"neg", 0, path_.c_str())), -5);
  // The default stands in for a missing key only: "x9" is present but starts with no digit, so it
  // gives 0 and not 7.
  EXPECT_EQ(GetPrivateProfileIntW(L"LessonID", L"bad", 7, path_.c_str()), 0u);
  EXPECT_EQ(GetPrivateProfileIntW(L"LessonID", L"none", 7, path_.c_str()), 7u);
  // A file that does not exist acts like a missing key: the default is copied and its length, 4,
  // returned.
  std::wstring missing = (dir_ / "none.ini").wstring();
  wchar_t buffer[16];
  EXPECT_EQ(GetPrivateProfileStringW(L"a", L"b", L"dflt", buffer, 16, missing.c_str()), 4u);
}

TEST_F(Profiles, SectionsAndNamesAsNulSeparatedLists) {
  WriteFile("[BaseInfo]\nAppID=1\nAppCertificatedId=2\n[Other]\nk=v\n");
  wchar_t buffer[64];
  DWORD n = GetPrivateProfileSectionW(L"BaseInfo", buffer, 64, path_.c_str());
  // The count leaves out the final terminator: 8 characters for the first entry with its null and
  // 20 for the second give 28. Comparing n + 1 characters takes in the closing null as well; the
  // literal supplies it as its own terminator.
  EXPECT_EQ(std::wstring(buffer, n + 1), std::wstring(L"AppID=1\0AppCertificatedId=2\0", 29));
  n = GetPrivateProfileSectionNamesW(buffer, 64, path_.c_str());
  EXPECT_EQ(std::wstring(buffer, n + 1), std::wstring(L"BaseInfo\0Other\0", 16));
  n = GetPrivateProfileSectionNamesW(buffer, 8, path_.c_str());
  EXPECT_EQ(n, 6u);  // cut: size - 2, doubly terminated
  EXPECT_EQ(buffer[6], L'\0');
  EXPECT_EQ(buffer[7], L'\0');
}

TEST_F(Profiles, WriteCreatesUpdatesAndDeletes) {
  EXPECT_TRUE(WritePrivateProfileStringW(L"BaseInfo", L"AppID", L"first", path_.c_str()));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "AgoraRTM.ini"));
  // Names match without case, so this updates the first entry. The file then shows the key as
  // spelled here, while the section header keeps its first spelling.
  EXPECT_TRUE(WritePrivateProfileStringW(L"BASEINFO", L"appid", L"second", path_.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringW(L"BaseInfo", L"Other", L"x", path_.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringW(L"Second", L"k", L"v", path_.c_str()));
  EXPECT_EQ(Get(L"BaseInfo", L"AppID"), L"second");
  EXPECT_EQ(ReadFile(), "[BaseInfo]\r\nappid=second\r\nOther=x\r\n[Second]\r\nk=v\r\n");
  // A null value deletes the key; a null key, as below, deletes the whole section with its header.
  EXPECT_TRUE(WritePrivateProfileStringW(L"BaseInfo", L"Other", nullptr, path_.c_str()));
  EXPECT_EQ(Get(L"BaseInfo", L"Other", L"gone"), L"gone");
  EXPECT_TRUE(WritePrivateProfileStringW(L"BaseInfo", nullptr, nullptr, path_.c_str()));
  EXPECT_EQ(ReadFile(), "[Second]\r\nk=v\r\n");
  // A missing file is created, but a missing folder is not, so the write fails.
  std::wstring noFolder = (dir_ / "missing" / "x.ini").wstring();
  EXPECT_FALSE(WritePrivateProfileStringW(L"a", L"b", L"c", noFolder.c_str()));
}

TEST_F(Profiles, Utf16FileIsReadAndKeepsItsEncoding) {
  const std::u16string text = u"[LessonID]\r\nLessonID=课堂7\r\n";
  // The UTF-16 little-endian byte order mark. The loop then puts the low byte first: 课 is U+8BFE
  // and becomes FE 8B.
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  WriteFile(bytes);
  EXPECT_EQ(Get(L"LessonID", L"LessonID"), L"课堂7");
  // The added entry is plain ASCII, yet the file must stay UTF-16: a rewrite in a narrow encoding
  // would lose the mark and could damage the Chinese value.
  EXPECT_TRUE(WritePrivateProfileStringW(L"LessonID", L"Other", L"1", path_.c_str()));
  const std::string after = ReadFile();
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(Get(L"LessonID", L"LessonID"), L"课堂7");
}

}  // namespace
