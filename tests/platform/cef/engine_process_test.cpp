/*
 * Checks process start-up, command line parsing and string conversion in the engine, without
 * loading a page. The process tests set the arguments, start or stop the engine and read what was
 * recorded, then clear the arguments because that state is shared by the whole process. The two
 * parameterised suites take the win32 functions as the reference, so they compare two results
 * instead of listing expected text.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "cef/CefApp.h"
#include "cef/CefTesting.h"
#include "support/EngineFixture.h"
#include "win32/process.h"
#include "win32/textconv.h"

TEST(EngineProcess, RoleFollowsTypeArgument) {
  struct Case {
    std::vector<std::string> args;
    int result;
    std::string type;
  } cases[] = {
      {{"prog"}, -1, ""},
      {{"prog", "--lang=zh-CN", "--type=renderer"}, 0, "renderer"},
      {{"prog", "--type=gpu-process"}, 0, "gpu-process"},
      {{"prog", "type=renderer"}, -1, ""},
  };
  for (const auto& c : cases) {
    // The start record is global, so what an earlier case left would be read as this one's.
    cef_testing::ResetStart();
    cef_testing::SetProcessArguments(c.args);
    CefRefPtr<TestApp> app = new TestApp();
    // -1 tells the caller to go on as the browser process. The role is taken from a "--type"
    // switch, also when it follows other switches; plain "type=renderer" is just an argument.
    EXPECT_EQ(CefExecuteProcess(CefMainArgs(), app.get(), nullptr), c.result) << c.args.back();
    if (c.result == 0) {
      ASSERT_EQ(app->processTypes.size(), 1u);
      EXPECT_EQ(app->processTypes[0], c.type);
      EXPECT_EQ(cef_testing::Start().subProcessType, c.type);
    } else {
      EXPECT_TRUE(app->processTypes.empty());
    }
  }
  cef_testing::SetProcessArguments({});
}

TEST(EngineProcess, InitializeRecordsSettingsAndSwitchesOnce) {
  cef_testing::ResetStart();
  cef_testing::SetProcessArguments({"prog", "--existing=x"});
  CefRefPtr<TestApp> app = new TestApp();
  CefSettings settings;
  settings.locale = "zh-CN";
  settings.user_agent = "agent";
  ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, app.get(), nullptr));
  // A second start is refused while the engine runs. The single empty process type below shows
  // that it did not ask the app for switches again.
  EXPECT_FALSE(CefInitialize(CefMainArgs(), settings, app.get(), nullptr));
  EXPECT_TRUE(CefCurrentlyOn(TID_UI));
  const auto& start = cef_testing::Start();
  EXPECT_EQ(start.settings.locale.ToString(), "zh-CN");
  // "existing" came from the arguments; "browser-side" did not, so it was added during the start
  // and goes last.
  ASSERT_EQ(start.switches.size(), 2u);
  EXPECT_EQ(start.switches[0].first.ToString(), "existing");
  EXPECT_EQ(start.switches[1].first.ToString(), "browser-side");
  EXPECT_EQ(app->processTypes, std::vector<std::string>{""});
  CefShutdown();
  EXPECT_FALSE(CefCurrentlyOn(TID_UI));
  EXPECT_EQ(cef_testing::Start().shutdownCalls, 1);
  cef_testing::SetProcessArguments({});
}

TEST(EngineProcess, ShutdownCanBeMadeToThrow) {
  cef_testing::SetProcessArguments({"prog"});
  ASSERT_TRUE(CefInitialize(CefMainArgs(), CefSettings(), nullptr, nullptr));
  cef_testing::SetShutdownThrows(true);
  EXPECT_THROW(CefShutdown(), std::runtime_error);
  // The engine stopped anyway and can start again.
  EXPECT_TRUE(CefInitialize(CefMainArgs(), CefSettings(), nullptr, nullptr));
  // The throw was for one shutdown and does not carry over.
  EXPECT_NO_THROW(CefShutdown());
  cef_testing::SetProcessArguments({});
}

TEST(EngineCommandLine, SwitchNamesLoseHyphensAndKeepTheirPlace) {
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  // A bare "--" ends the switches, so what follows it is an argument even with leading hyphens.
  const char* argv[] = {"prog", "--disable-features=A,B", "--flag", "plain", "--", "--not-a-switch"};
  line->InitFromArgv(6, argv);
  line->AppendSwitchWithValue("--use-gl", "swiftshader");
  line->AppendSwitch("touch");
  // Setting a switch again replaces its value but keeps its first position.
  line->AppendSwitchWithValue("disable-features", "A,B,C");
  EXPECT_EQ(line->GetSwitchValue("disable-features").ToString(), "A,B,C");
  EXPECT_TRUE(line->HasSwitch("--use-gl"));
  EXPECT_TRUE(line->HasSwitch("use-gl"));
  const auto& s = line->GetOrderedSwitches();
  std::vector<std::string> names;
  for (const auto& p : s) names.push_back(p.first.ToString());
  EXPECT_EQ(names, (std::vector<std::string>{"disable-features", "flag", "use-gl", "touch"}));
  CefCommandLine::ArgumentList args;
  line->GetArguments(args);
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[1].ToString(), "--not-a-switch");
}

TEST(EngineString, ConvertsBetweenWideUtf8AndUtf16) {
  const std::wstring wide = L"K\u00e9\u4e2d\U0001F600";
  CefString s(wide);
  EXPECT_EQ(s.length(), 5u);  // the last character takes two code units
  EXPECT_EQ(s.ToWString(), wide);
  EXPECT_EQ(CefString(s.ToString()).ToWString(), wide);
  // The invalid byte becomes one U+FFFD and the text after it is kept. The literals are split
  // because "\xffa" would be read as a single escape.
  EXPECT_EQ(CefString("\xff" "a").ToWString(), L"\ufffd" L"a");
}

struct TextCase {
  const char* name;
  std::string text;
};
// GoogleTest finds this by argument type and prints the name in place of the raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Engine strings decode UTF-8 exactly as the window system does, bad input included.
class EngineStringDecoding : public ::testing::TestWithParam<TextCase> {};

TEST_P(EngineStringDecoding, GivesTheWindowSystemsWideText) {
  EXPECT_EQ(CefString(GetParam().text).ToWString(), win32::WideFromUtf8(GetParam().text));
  // The C string overload is checked apart from the std::string one.
  EXPECT_EQ(CefString(GetParam().text.c_str()).ToWString(), win32::WideFromUtf8(GetParam().text.c_str()));
}

INSTANTIATE_TEST_SUITE_P(
    Utf8, EngineStringDecoding,
    ::testing::ValuesIn(std::vector<TextCase>{
        {"Plain", "Korvel"},
        {"FourByte", "\xF0\x9F\x98\x80"},
        {"TruncatedThreeByte", "\xE4\xBD" "a"},
        {"TruncatedFourByte", "\xF0\x9F\x98" "a"},
        {"Overlong", "\xC0\xAF" "a"},
        {"EncodedSurrogate", "\xED\xA0\x80" "a"},
        {"BeyondUnicode", "\xF4\x90\x80\x80" "a"},
        {"LoneContinuation", "\x80\x80" "a"},
        {"FiveByteLead", "\xF8\x88\x80\x80\x80" "a"},
        {"TruncatedAtTheEnd", "a\xE4"},
    }),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

struct LineCase {
  const char* name;
  std::wstring line;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// A command line given as one string splits as the window system splits it.
class EngineCommandLineSplit : public ::testing::TestWithParam<LineCase> {};

TEST_P(EngineCommandLineSplit, GivesTheWindowSystemsWords) {
  int argc = 0;
  // The words lie in one block, freed by a single LocalFree, so they are copied out first.
  LPWSTR* words = CommandLineToArgvW(GetParam().line.c_str(), &argc);
  ASSERT_NE(words, nullptr);
  std::vector<std::wstring> expected(words, words + argc);
  LocalFree(words);
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  line->InitFromString(CefString(GetParam().line));
  std::vector<CefString> argv;
  line->GetArgv(argv);
  // GetArgv puts switches before arguments; every case keeps that order.
  std::vector<std::wstring> got;
  for (const auto& a : argv) got.push_back(a.ToWString());
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, EngineCommandLineSplit,
    ::testing::ValuesIn(std::vector<LineCase>{
        {"Plain", L"prog --a=1 word"},
        {"QuotedWord", L"prog \"two words\""},
        {"EscapedQuote", L"prog a\\\"b"},
        {"BackslashesBeforeAQuote", L"prog \"a\\\\\" b"},
        {"LiteralBackslashes", L"\"C:\\Program Files\\x.exe\" c:\\dir\\"},
        {"DoubledQuotes", L"prog a\"\"b"},
        {"UnterminatedQuote", L"prog \"open end"},
        {"Tabs", L"prog\t--k\tv"},
    }),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(EngineCommandLine, ABlankStringGivesAnEmptyLine) {
  for (const wchar_t* text : {L"", L"  \t "}) {
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    line->InitFromString(CefString(text));
    std::vector<CefString> argv;
    line->GetArgv(argv);
    // One empty word comes back, in the program's place, and not an empty list.
    EXPECT_EQ(argv, std::vector<CefString>{CefString()}) << "for \"" << win32::Utf8FromWide(text) << "\"";
  }
}
