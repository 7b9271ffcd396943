// Every "@string/" id that the programs' code and layouts name resolves in
// the resource library's string table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "soui/SResProvider.h"

namespace {

namespace fs = std::filesystem;

// Ids named in sources and resources under these folders of the tree.
std::set<std::string> UsedStringIds() {
  const std::regex reference("@string/([A-Za-z0-9_]+)");
  std::set<std::string> ids;
  for (const char* folder : {"live", "common", "browser", "client", "resources/uires"}) {
    const fs::path root = fs::path(KORVEL_SOURCE_DIR) / folder;
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".xml")) continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string body = text.str();
      for (std::sregex_iterator it(body.begin(), body.end(), reference), end; it != end; ++it) ids.insert((*it)[1]);
    }
  }
  return ids;
}

class StringTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SOUI::SResProviderMgr::RemoveAll();
    auto* files = new SOUI::SResProviderFiles();
    ASSERT_TRUE(files->InitFolder(std::string(KORVEL_SOURCE_DIR) + "/resources/uires"));
    provider_.Attach(files);
    SOUI::SResProviderMgr::AddResProvider(provider_.get());
    ASSERT_TRUE(SOUI::SResProviderMgr::LoadUiDef(L"uidef:xml_init"));
  }
  void TearDown() override { SOUI::SResProviderMgr::RemoveAll(); }

  SOUI::SAutoRefPtr<SOUI::IResProvider> provider_;
};

TEST_F(StringTableTest, EveryIdTheProgramsNameHasAText) {
  const std::set<std::string> ids = UsedStringIds();
  // The classroom's prompts and toasts are among them.
  for (const char* id : {"live_stu_msg_prompt", "live_stu_teacher_agree_raisehands", "live_toast_all_micphone_openned"})
    EXPECT_TRUE(ids.count(id)) << id << " is not named by the code";
  SOUI::SStringTable& table = SOUI::SResProviderMgr::Strings();
  std::vector<std::string> missing;
  for (const std::string& id : ids) {
    const std::wstring wide(id.begin(), id.end());
    if (!table.Has(wide) || table.Get(wide).empty()) missing.push_back(id);
  }
  EXPECT_THAT(missing, ::testing::IsEmpty());
}

// The entry's prompts come from the table even before code names them all.
TEST_F(StringTableTest, TheClassroomEntrysPromptsHaveTexts) {
  SOUI::SStringTable& table = SOUI::SResProviderMgr::Strings();
  for (const wchar_t* id :
       {L"error_msg_queryClassInfo_failed", L"live_error_msg_neterror_and_exit", L"live_error_msg_rtc_invalid_token",
        L"live_error_msg_rtm_invalid_token", L"error_msg_error_enterClassRoom_failed",
        L"error_msg_enterClassRoom_retrying", L"live_error_msg_loginotherplace_and_exit", L"live_stu_msg_prompt"}) {
    EXPECT_TRUE(table.Has(id) && !table.Get(id).empty()) << SOUI::ToUtf8(id);
  }
}

// A format text is filled with one name: exactly one "%s" and no other
// conversion.
TEST_F(StringTableTest, TheRewardTipFormatTakesExactlyOneText) {
  const std::wstring text = SOUI::SResProviderMgr::Strings().Get(L"live_congratulations_otherstu_got_reward");
  size_t conversions = 0;
  for (size_t at = text.find(L'%'); at != std::wstring::npos; at = text.find(L'%', at + 2)) {
    ++conversions;
    EXPECT_EQ(text.substr(at, 2), L"%s");
  }
  EXPECT_EQ(conversions, 1u);
}

}  // namespace
