// Every name the programs' code and the resource library's layouts refer to
// is in the library: layouts, the window classes their elements name, skins
// and the pictures behind them, style classes and strings. A missing one
// would only log "not found" at run time.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/RegisterLiveUiClasses.h"
#include "soui/SApp.h"
#include "soui/SFactory.h"
#include "soui/SResProvider.h"
#include "soui/SSkinPool.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as stored, and a file that cannot be opened gives an empty text,
// which adds no names.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The texts of the files under the folders (code or resources).
std::vector<std::string> Texts(std::initializer_list<const char*> folders, std::initializer_list<const char*> exts) {
  std::vector<std::string> out;
  for (const char* folder : folders) {
    const fs::path root = fs::path(KORVEL_SOURCE_DIR) / folder;
    // A folder that is not there is skipped without an error; the tests' checks for a known name
    // catch a scan that read nothing.
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      // Includes the dot and keeps the case, so .CPP would not match .cpp.
      const std::string ext = entry.path().extension().string();
      for (const char* want : exts) {
        if (ext == want) out.push_back(Read(entry.path()));
      }
    }
  }
  return out;
}

// Collects what the pattern's first group captured, so a pattern needs a group. The set drops
// repeats, and the texts are searched raw, comments included.
std::set<std::string> Matches(const std::vector<std::string>& texts, const std::string& pattern) {
  const std::regex re(pattern);
  std::set<std::string> found;
  for (const std::string& body : texts) {
    for (std::sregex_iterator it(body.begin(), body.end(), re), end; it != end; ++it) found.insert((*it)[1]);
  }
  return found;
}

std::wstring Wide(const std::string& s) { return SOUI::FromUtf8(s); }

// Sets up the application, its window classes and the resource folder anew for each test, and
// holds the raw texts the names are searched in.
class ResourceNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<SOUI::SApplication>(nullptr, nullptr);
    RegisterLiveUiClasses(app_.get());
    auto* files = new SOUI::SResProviderFiles();
    ASSERT_TRUE(files->InitFolder(KORVEL_SOURCE_DIR "/resources/uires"));
    app_->AddResProvider(files, L"uidef:xml_init");
    // Drops the reference that came with new; the lookups in the tests go on using the provider
    // through the application.
    files->Release();
    // The tests folder is not read, so names made up in tests do not count as references.
    code_ = Texts({"live", "common", "browser", "client"}, {".cpp", ".h"});
    layouts_ = Texts({"resources/uires/LAYOUT"}, {".xml"});
    values_ = Texts({"resources/uires/VALUES"}, {".xml"});
  }
  void TearDown() override { app_.reset(); }

  // Leaves out the value files; a test that needs their references adds them itself.
  std::vector<std::string> All() const {
    std::vector<std::string> all = code_;
    all.insert(all.end(), layouts_.begin(), layouts_.end());
    return all;
  }

  std::unique_ptr<SOUI::SApplication> app_;
  std::vector<std::string> code_, layouts_, values_;
};

TEST_F(ResourceNamesTest, EveryLayoutNamedIsThere) {
  const std::set<std::string> names = Matches(All(), "LAYOUT:([A-Za-z0-9_]+)");
  // Guards against a scan that finds nothing: with no names the list of missing ones would be
  // empty and the test would pass.
  EXPECT_TRUE(names.count("XML_STU_VIDEO_CONTROL")) << "the video windows' layouts are among them";
  std::vector<std::string> missing;
  for (const std::string& name : names) {
    pugi::xml_document doc;
    // Loads the document instead of just looking up its name, and gathers the failures so that one
    // run lists them together.
    if (!SOUI::SResProviderMgr::LoadXmlDoc(doc, Wide("LAYOUT:" + name))) missing.push_back(name);
  }
  EXPECT_THAT(missing, ::testing::IsEmpty());
}

// Each element of a layout is a window class the programs register.
TEST_F(ResourceNamesTest, EveryElementOfALayoutIsARegisteredWindow) {
  // Takes the word after an opening bracket. A closing tag, a comment or an XML declaration has no
  // letter there and is passed over.
  const std::set<std::string> tags = Matches(layouts_, "<([A-Za-z][A-Za-z0-9_]*)[\\s/>]");
  std::vector<std::string> unknown;
  for (const std::string& tag : tags) {
    if (tag == "SOUI" || tag == "root" || tag == "include") continue;
    if (tag == "template") continue;  // a list view's item template, read by the list
    if (tag == "liststyle") continue;  // a combo box's list, read by the combo box
    SOUI::IObject* object = SOUI::ObjectFactories().CreateObject(SOUI::Window, Wide(tag));
    if (object == nullptr) {
      unknown.push_back(tag);
    } else {
      // The factory hands over a new object; it serves as proof that the class is registered and
      // is given back at once.
      object->Release();
    }
  }
  EXPECT_THAT(unknown, ::testing::IsEmpty());
}

TEST_F(ResourceNamesTest, EverySkinNamedIsThereWithItsPicture) {
  // The leading blank keeps out attributes whose names merely end in skin.
  std::set<std::string> names = Matches(layouts_, "\\sskin=\"([^\"]+)\"");
  for (const std::string& n : Matches(code_, "L\"skin\", L\"([^\"]+)\"")) names.insert(n);
  for (const std::string& n : Matches(code_, "GETSKIN\\(L\"([^\"]+)\"")) names.insert(n);
  // Also takes bare literals, such as a name picked by a condition before it is passed on.
  for (const std::string& n : Matches(code_, "L\"(skin_[A-Za-z0-9_]+)\"")) names.insert(n);
  EXPECT_TRUE(names.count("skin_video_mic_volume"));
  std::vector<std::string> missing;
  for (const std::string& name : names) {
    if (SOUI::GETSKIN(Wide(name)) == nullptr) missing.push_back(name);
  }
  EXPECT_THAT(missing, ::testing::IsEmpty());
  // The pictures the skins are drawn from.
  std::vector<std::string> pictures;
  // A skin can be found while its picture is absent, so the sources named in the value files are
  // checked on their own.
  for (const std::string& img : Matches(values_, "src=\"IMG:([^\"]+)\"")) {
    if (!SOUI::SResProviderMgr::HasResource(L"IMG", Wide(img))) pictures.push_back(img);
  }
  EXPECT_THAT(pictures, ::testing::IsEmpty());
}

TEST_F(ResourceNamesTest, EveryStyleClassNamedIsThere) {
  std::set<std::string> names = Matches(layouts_, "\\sclass=\"([^\"]+)\"");
  for (const std::string& n : Matches(code_, "L\"class\", L\"([^\"]+)\"")) names.insert(n);
  EXPECT_TRUE(names.count("video_name_text"));
  std::vector<std::string> missing;
  for (const std::string& name : names) {
    if (SOUI::SResProviderMgr::Styles().Get(Wide(name)) == nullptr) missing.push_back(name);
  }
  EXPECT_THAT(missing, ::testing::IsEmpty());
}

TEST_F(ResourceNamesTest, EveryStringNamedHasAText) {
  std::set<std::string> ids = Matches(All(), "@string/([A-Za-z0-9_]+)");
  for (const std::string& n : Matches(values_, "@string/([A-Za-z0-9_]+)")) ids.insert(n);
  EXPECT_TRUE(ids.count("video_teacher_coming"));
  std::vector<std::string> missing;
  for (const std::string& id : ids) {
    // An id without an entry and an entry with an empty text both count as missing; Has is asked
    // first, so Get runs on known ids.
    if (!SOUI::SResProviderMgr::Strings().Has(Wide(id)) || SOUI::SResProviderMgr::Strings().Get(Wide(id)).empty())
      missing.push_back(id);
  }
  EXPECT_THAT(missing, ::testing::IsEmpty());
}

// The check itself: a name the library lacks is reported.
TEST_F(ResourceNamesTest, AMissingNameIsFound) {
  // These four lookups have to give null or false for an unknown name, or the lists of missing
  // names in the tests above would stay empty.
  EXPECT_EQ(SOUI::GETSKIN(L"skin_that_is_not_there"), nullptr);
  EXPECT_EQ(SOUI::SResProviderMgr::Styles().Get(L"class_that_is_not_there"), nullptr);
  pugi::xml_document doc;
  EXPECT_FALSE(SOUI::SResProviderMgr::LoadXmlDoc(doc, L"LAYOUT:XML_NOT_THERE"));
  EXPECT_EQ(SOUI::ObjectFactories().CreateObject(SOUI::Window, L"noSuchWindow"), nullptr);
}

}  // namespace
