// The update dialogs against the local service over HTTPS: the updater is
// downloaded into a private folder, checked (digest and detached signature)
// and started from the same bytes; refusals, progress and cancel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <cjson/cJSON.h>

#include "GLogTesting.h"
#include "client/DataCenter.h"
#include "client/MainDlg.h"
#include "client/UpdateEyeCareServices.h"
#include "client/SControlCenter.h"
#include "client/UpdateDlg.h"
#include "client/UpdaterFile.h"
#include "common/HttpTransfer.h"
#include "common/ServiceSettings.h"
#include "service/LocalService.h"
#include "shared/WaitLimit.h"
#include "soui/SApp.h"
#include "soui/SControls.h"
#include "soui/SMessageBox.h"
#include "windows.h"

using namespace SOUI;
using KorvelClient::VersionUpdateInfo;
using KorvelClient::UpdateWndEx;
using Outcome = KorvelClient::UpdateWndEx::Outcome;

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, not as an error. WaitForMark relies on
// this while it polls for a mark that is not there yet.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates and rewrites an existing file in place, so the path keeps the same file underneath;
// the RewrittenInPlace swap case depends on that. The stream closes on return, so the next step
// sees the whole text.
void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::wstring Wide(const std::string& s) { return win32::WideFromUtf8(s); }

// A folder of this test, removed afterwards.
struct TempDir {
  TempDir() {
    // mkdtemp writes the chosen name over the six X characters, so the pattern has to be a
    // modifiable string rather than a literal.
    std::string pattern = (fs::temp_directory_path() / "korvel-update-test-XXXXXX").string();
    path = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~TempDir() {
    // The overload with an error code reports a failed removal through ec instead of throwing out
    // of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// An Ed25519 public key made here, not the service's.
std::string ForeignPublicKeyPem() {
  // A well-formed key of another pair: the program can load it, so the check has to fail at the
  // signature itself. The case using it expects "bad signature", while a missing key file gives
  // "no publisher key".
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  std::string pem;
  BIO* bio = BIO_new(BIO_s_mem());
  if (key && bio && PEM_write_bio_PUBKEY(bio, key) == 1) {
    char* data = nullptr;
    // The bytes belong to the memory BIO, so they are copied into the string before BIO_free
    // releases them.
    const long n = BIO_get_mem_data(bio, &data);
    pem.assign(data, size_t(n));
  }
  // Both free functions accept null, so a failed key or BIO needs no branch of its own and the
  // function returns an empty string.
  BIO_free(bio);
  EVP_PKEY_free(key);
  return pem;
}

// Counts the ends of the modal run.
class ObservedUpdateWnd : public UpdateWndEx {
 public:
  using UpdateWndEx::UpdateWndEx;
  // Records the call before passing it on. PumpUntilEnded polls the counter, and a test that
  // expects exactly one end can tell a second call from the first.
  void EndDialog(INT_PTR code) override {
    ++ends;
    lastCode = code;
    UpdateWndEx::EndDialog(code);
  }
  int ends = 0;
  INT_PTR lastCode = 0;
};

// One service for the suite: its manifest of the three updates and the key
// it signed them with, trusted through a file of this test.
class UpdateTest : public ::testing::Test {
 protected:
  // googletest runs this once for each fixture class, so the classes derived from UpdateTest each
  // get a fresh service while sharing these static members. A service that fails to start is only
  // left alone here; SetUp then reports its error in every test.
  static void SetUpTestSuite() {
    service_ = new service::LocalService();
    if (!service_->ok()) return;
    // The CA file has to be set before the first HTTPS request below, which already goes to the
    // service with its test certificate.
    KRV::CServiceSettings::Instance().SetCaBundle(service_->caFile());
    std::string manifest;
    if (HttpGet(service_->HttpsUrl("/update/manifest"), "", manifest)) {
      cJSON* root = cJSON_Parse(manifest.c_str());
      for (const char* kind : {"signed", "unsigned", "tampered", "oversigned"}) {
        const cJSON* item = cJSON_GetObjectItem(root, kind);
        const cJSON* path = cJSON_GetObjectItem(item, "path");
        const cJSON* md5 = cJSON_GetObjectItem(item, "md5");
        // An item without both strings is left out, and an unparsable manifest gives null at each
        // lookup, so nothing is added. SetUp notices either through the map's size. The strings
        // are copied into the map before cJSON_Delete frees the tree they point into.
        if (cJSON_IsString(path) && cJSON_IsString(md5)) (*manifest_)[kind] = {path->valuestring, md5->valuestring};
      }
      cJSON_Delete(root);
    }
    HttpGet(service_->HttpsUrl("/update/publisher.pem"), "", *publisherPem_);
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  // A failed assertion here skips the test body but not TearDown, which is why TearDown tests dlg_
  // before using it.
  void SetUp() override {
    ASSERT_TRUE(service_->ok()) << service_->error();
    ASSERT_EQ(manifest_->size(), 4u) << "the service lists its four updates";
    ASSERT_NE(publisherPem_->find("PUBLIC KEY"), std::string::npos);
    KRV::CServiceSettings::Instance().SetCaBundle(service_->caFile());
    app_ = std::make_unique<SApplication>(nullptr, nullptr, L"SOUIHOST");
    // As the program's class registration does for its layouts.
    app_->RegisterWindowClass<SGifPlayer>();
    app_->RegisterSkinClass<SSkinGif>();
    auto* files = new SResProviderFiles();
    ASSERT_TRUE(files->InitFolder(KORVEL_SOURCE_DIR "/resources/uires"));
    app_->AddResProvider(files, L"uidef:xml_init");
    // Drops the reference held since new, now that the provider has been handed to the
    // application; files must not be used after this.
    files->Release();
    keyPath_ = dir_.path / "publisher.pem";
    WriteAll(keyPath_, *publisherPem_);
    markPath_ = dir_.path / "updater.mark";
    // The key file is found through the environment, so a test can replace or remove it at
    // keyPath_ as long as it does so before the dialog opens. The mark variable is passed on to
    // the started updater, which writes its line to that path.
    setenv("KORVEL_PUBLISHER_KEY", keyPath_.c_str(), 1);
    setenv("KORVEL_TEST_UPDATER_MARK", markPath_.c_str(), 1);
    // Answers each message box at once, so none blocks the run, and notes the thread that showed
    // it. The script holds this, so TearDown has to take it away before the fixture is gone.
    SetMessageBoxScript([this](const MessageBoxCall&) {
      boxThread_ = std::this_thread::get_id();
      return IDOK;
    });
  }
  // The window goes first and the application last, because the dialog was built from the
  // application's layouts and classes. Clearing the environment keeps one test's key and mark from
  // reaching the next.
  void TearDown() override {
    if (dlg_ && dlg_->IsWindow()) dlg_->DestroyWindow();
    dlg_.reset();
    SetMessageBoxScript(nullptr);
    ClearMessageBoxCalls();
    unsetenv("KORVEL_PUBLISHER_KEY");
    unsetenv("KORVEL_TEST_UPDATER_MARK");
    app_.reset();
  }

  // The query is appended to the path and asks the service for a slow or stalled reply. The kind
  // must be one of the four in the manifest: operator[] would add an empty entry for another name,
  // and the next SetUp would count five.
  VersionUpdateInfo Offer(const std::string& kind, const std::string& query = "") {
    VersionUpdateInfo offer;
    offer.mode = 1;
    offer.versionText = L"2.3.4.5";
    offer.downloadUrl = Wide(service_->HttpsUrl((*manifest_)[kind].first + query));
    offer.md5 = Wide((*manifest_)[kind].second);
    return offer;
  }

  // Made and initialised as the modal run does; the download starts.
  void Open(const VersionUpdateInfo& offer, UpdateWndEx::Seams seams = {}) {
    // No modal loop runs behind this dialog: after Open the test's thread has to serve the
    // messages itself, through PumpUntil. Seams left empty keep the program's own download,
    // question and start.
    dlg_ = std::make_unique<ObservedUpdateWnd>(offer, std::move(seams));
    ASSERT_TRUE(dlg_->Create(nullptr));
    dlg_->SendMessage(WM_INITDIALOG);
  }
  SWindow* Child(const wchar_t* name) { return dlg_->GetRoot()->FindChildByName(name); }
  // Looks the text up in the loaded string resources, so the tests compare against the resource
  // entry and survive a change of wording.
  static SStringW Str(const wchar_t* id) { return SResProviderMgr::Strings().Resolve(SStringW(L"@string/") + id); }

  // Serves this thread's queue (the dialog's 200 ms timer among it) until
  // done holds; false when a hang limit passes.
  bool PumpUntil(const std::function<bool()>& done) {
    // The condition is tested before the limit, so a result that is already there counts even when
    // the time is up. The steady clock keeps a change of the system time from shortening or
    // stretching the wait.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(korvel_test::HangLimitMs());
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      // PeekMessageW returns at once on an empty queue, so the loop comes back to the condition
      // and the limit about every 2 ms instead of blocking in a wait for a message.
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  bool PumpUntilEnded() { return PumpUntil([this] { return dlg_->ends > 0; }); }

  // The started updater writes its mark; a refused one never does.
  bool WaitForMark() {
    // Waits for the newline and not just for the file, because the file can exist before its line
    // is complete. A reader that came too early would compare half a line.
    return PumpUntil([this] { return ReadAll(markPath_).find('\n') != std::string::npos; });
  }

  static service::LocalService* service_;
  // Maps a kind to its {path, md5}. A later fixture class refills the entries by the same keys, so
  // the map stays at four.
  static std::map<std::string, std::pair<std::string, std::string>>* manifest_;
  static std::string* publisherPem_;
  // Declared before the application and the dialog, so the folder is removed after both have been
  // destroyed.
  TempDir dir_;
  fs::path keyPath_, markPath_;
  std::unique_ptr<SApplication> app_;
  std::unique_ptr<ObservedUpdateWnd> dlg_;
  // A default id matches no running thread, so comparing it with the test's own thread also fails
  // when no box was shown.
  std::thread::id boxThread_;
};
service::LocalService* UpdateTest::service_ = nullptr;
std::map<std::string, std::pair<std::string, std::string>>* UpdateTest::manifest_ =
    new std::map<std::string, std::pair<std::string, std::string>>();
std::string* UpdateTest::publisherPem_ = new std::string();

// One run of the installer: kind picks the served file, while digest and key say what is altered
// around it. The refused cases each break one thing, so the log line tells which check stopped the
// run.
struct InstallCase {
  const char* name;
  const char* kind;
  // How the offer's digest is written: "as-is", "upper", "wrong", "empty".
  const char* digest;
  // Which key the program trusts: "service", "foreign", "missing".
  const char* key;
  Outcome outcome;
  const char* logLine;  // a line the run logs
};
// googletest finds this by argument lookup and prints the case's name in failures instead of the
// raw bytes of the struct.
void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

class UpdateInstallTest : public UpdateTest, public ::testing::WithParamInterface<InstallCase> {};

// Alters the offer or the key file first, then lets the real download, checks and start run, and
// compares the outcome with what is left behind: the file, the mark and the message box.
TEST_P(UpdateInstallTest, OnlyTheSignedUpdaterWithItsDigestStarts) {
  const InstallCase& c = GetParam();
  VersionUpdateInfo offer = Offer(c.kind);
  const std::string digest = (*manifest_)[c.kind].second;
  if (std::string(c.digest) == "upper") {
    std::string upper = digest;
    // toupper is undefined for negative values, so the character is made unsigned first.
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    offer.md5 = Wide(upper);
  } else if (std::string(c.digest) == "wrong") {
    // A real digest of another served file: its form is right and only the bytes differ, so the
    // refusal comes from the comparison.
    offer.md5 = Wide((*manifest_)["unsigned"].second);
  } else if (std::string(c.digest) == "empty") {
    offer.md5.clear();
  }
  // SetUp wrote the service's key to this path, and the program is pointed at it by the
  // environment. The change has to come before Open, which starts the run.
  if (std::string(c.key) == "foreign") WriteAll(keyPath_, ForeignPublicKeyPem());
  if (std::string(c.key) == "missing") fs::remove(keyPath_);

  glog_testing::LogCapture log;
  Open(offer);
  ASSERT_TRUE(PumpUntilEnded()) << "the dialog did not end";
  // The end code is 2 for started and refused updaters alike, and the failed start and the cancel
  // tests expect it too. Only GetOutcome tells them apart.
  EXPECT_EQ(dlg_->lastCode, 2);
  EXPECT_EQ(dlg_->ends, 1);
  EXPECT_FALSE(dlg_->IsRunning());
  EXPECT_EQ(dlg_->GetOutcome(), c.outcome);
  EXPECT_TRUE(log.Contains(c.logLine)) << c.logLine;

  const fs::path updater = win32::Utf8FromWide(dlg_->UpdaterPath());
  struct stat st {};
  // The folder must still exist after a refusal, although the file in it is gone. The mask 0777
  // drops the file type bits and leaves the permissions, so 0700 means access for the owner alone.
  ASSERT_EQ(stat(updater.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the download folder is private";
  if (c.outcome == Outcome::Started) {
    // The updater is a process of its own and can write its mark after the dialog has ended, so
    // the content is read only after this wait.
    ASSERT_TRUE(WaitForMark()) << "the updater did not run";
    EXPECT_EQ(ReadAll(markPath_), "updater ran: signed\n");
    EXPECT_TRUE(MessageBoxCalls().empty());
    EXPECT_TRUE(fs::exists(updater)) << "a started updater stays";
  } else {
    EXPECT_FALSE(fs::exists(updater)) << "a refused updater is deleted";
    ASSERT_EQ(MessageBoxCalls().size(), 1u);
    EXPECT_EQ(MessageBoxCalls()[0].owner, dlg_->GetHwnd());
    EXPECT_EQ(MessageBoxCalls()[0].text, Str(L"update_error_failed"));
    EXPECT_EQ(MessageBoxCalls()[0].caption, Str(L"tip_common_header"));
    EXPECT_EQ(boxThread_, std::this_thread::get_id()) << "the outcome is shown by the UI thread";
    EXPECT_FALSE(fs::exists(markPath_)) << "nothing ran";
  }
}

// The unsigned, tampered and oversigned files keep the digests listed for them and are still
// refused by the signature, so a matching md5 is not enough to start. A signature reply that is
// too large is treated as no signature. The names become part of the test names, so they must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Updates, UpdateInstallTest,
    ::testing::Values(
        InstallCase{"SignedWithItsDigest", "signed", "as-is", "service", Outcome::Started, "InstallFile started"},
        InstallCase{"DigestInOtherLetterCase", "signed", "upper", "service", Outcome::Started, "InstallFile started"},
        InstallCase{"WrongDigest", "signed", "wrong", "service", Outcome::Refused, "failed md5 not match"},
        InstallCase{"NoDigest", "signed", "empty", "service", Outcome::Refused, "failed md5 not match"},
        InstallCase{"Unsigned", "unsigned", "as-is", "service", Outcome::Refused, "failed signature: unsigned"},
        InstallCase{"TamperedOnTheWay", "tampered", "as-is", "service", Outcome::Refused,
                    "failed signature: bad signature"},
        InstallCase{"SignatureReplyTooLarge", "oversigned", "as-is", "service", Outcome::Refused,
                    "failed signature: unsigned"},
        InstallCase{"SignedByAnotherPublisher", "signed", "as-is", "foreign", Outcome::Refused,
                    "failed signature: bad signature"},
        InstallCase{"NoPublisherKey", "signed", "as-is", "missing", Outcome::Refused,
                    "failed signature: no publisher key"}),
    [](const ::testing::TestParamInfo<InstallCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, TheOfferComesFromTheRunDataOfTheControlCentre) {
  KorvelClient::SControlCenter::SetServiceMakers({});
  KorvelClient::SControlCenter* center = KorvelClient::SControlCenter::CreateInstance();
  ASSERT_NE(center, nullptr);
  // The offer has to be stored before the dialog is made, because this dialog gets none through
  // its constructor and has only the control centre to take it from.
  center->GetDataCenter()->SetUpdateInfo(Offer("signed"));
  dlg_ = std::make_unique<ObservedUpdateWnd>();
  ASSERT_TRUE(dlg_->Create(nullptr));
  dlg_->SendMessage(WM_INITDIALOG);
  ASSERT_TRUE(PumpUntilEnded());
  EXPECT_EQ(dlg_->GetOutcome(), Outcome::Started);
  ASSERT_TRUE(WaitForMark());
  // The dialog goes before the control centre that supplied its offer; TearDown then finds dlg_
  // empty and skips it.
  dlg_.reset();
  KorvelClient::SControlCenter::DestroyInstance();
}

TEST_F(UpdateTest, TheMainWindowOffersAnOptionalUpdateAndStartsItThroughItsServices) {
  KorvelClient::SControlCenter::SetServiceMakers({});
  KorvelClient::SControlCenter* center = KorvelClient::SControlCenter::CreateInstance();
  ASSERT_NE(center, nullptr);
  VersionUpdateInfo offer = Offer("signed");
  offer.hasUpdate = 1;
  center->GetDataCenter()->SetUpdateInfo(offer);
  KorvelClient::MainDlgServices services;
  KorvelClient::FillUpdateAndEyeCareServices(services);
  std::vector<std::wstring> dialogs;
  // Runs as each modal dialog starts and notes its layout. Only the offer window gets a click; the
  // progress window is left to end by itself when the updater has been started. The hook holds
  // local variables by reference, so it is taken away before the test returns.
  SHostDialog::SetModalStartHook([&](SHostDialog* d) {
    dialogs.push_back(d->GetLayoutName().c_str());
    if (d->GetLayoutName() == L"LAYOUT:XML_NEWUPDATE") d->GetRoot()->FindChildByName(L"btn_updateNow")->FireCommand();
  });
  {
    KorvelClient::CMainDlg main(services);
    ASSERT_TRUE(main.Create(nullptr));
    main.SendMessage(WM_INITDIALOG);
    // The version check's answer: the offer, the update window's whole run.
    main.SendMessage(KorvelClient::kMsgVersionChecked);
    main.DestroyWindow();
  }
  SHostDialog::SetModalStartHook(nullptr);
  // Comparing the whole list checks the order as well, and that no further dialog, such as a
  // repeated offer, was opened.
  EXPECT_EQ(dialogs, (std::vector<std::wstring>{L"LAYOUT:XML_NEWUPDATE", L"LAYOUT:XML_PROGRESS"}));
  ASSERT_TRUE(WaitForMark());
  EXPECT_EQ(ReadAll(markPath_), "updater ran: signed\n");
  KorvelClient::SControlCenter::DestroyInstance();
}

TEST_F(UpdateTest, EachDownloadGetsAFolderOfItsOwn) {
  std::vector<fs::path> folders;
  for (int i = 0; i < 2; ++i) {
    Open(Offer("signed"));
    ASSERT_TRUE(PumpUntilEnded());
    // The folders are compared and not the full paths, since a different file name in a shared
    // folder would not be enough. The assertion above ends the test on a failed run, so both
    // entries exist when they are compared below.
    folders.push_back(fs::path(win32::Utf8FromWide(dlg_->UpdaterPath())).parent_path());
    dlg_->DestroyWindow();
  }
  EXPECT_NE(folders[0], folders[1]);
}

// The two ways differ in what they leave intact. A rename puts a new file at the path, while a
// file already open keeps the old bytes. A rewrite changes the bytes of the very file that was
// checked, so an open handle to it would not help.
struct SwapCase {
  const char* name;
  bool rename;  // a new file renamed over the checked one, else rewritten in place
};
void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }
class UpdateSwapTest : public UpdateTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(UpdateSwapTest, AFileChangedAfterTheCheckDoesNotRun) {
  UpdateWndEx::Seams seams;
  std::string swapped;
  // Called after the checks have passed and before the start. Filling swapped also proves that the
  // hook ran; without that check the test would pass with nothing changed.
  seams.beforeStart = [&](const std::wstring& path) {
    const fs::path file = win32::Utf8FromWide(path);
    // The script appends to the same mark, so if it ran, even in addition to the real updater, its
    // line would break the exact comparison at the end.
    swapped = "#!/bin/sh\necho \"updater ran: swapped\" >> \"$KORVEL_TEST_UPDATER_MARK\"\n";
    if (GetParam().rename) {
      WriteAll(file.string() + ".new", swapped);
      // The new file must be executable: otherwise a start from the path would fail for lack of
      // permission and not show that the changed file had been picked up.
      fs::permissions(file.string() + ".new", fs::perms::owner_all);
      fs::rename(file.string() + ".new", file);
    } else {
      WriteAll(file, swapped);
    }
  };
  Open(Offer("signed"), seams);
  ASSERT_TRUE(PumpUntilEnded());
  EXPECT_EQ(dlg_->GetOutcome(), Outcome::Started);
  ASSERT_FALSE(swapped.empty()) << "the file was changed between check and start";
  ASSERT_TRUE(WaitForMark());
  EXPECT_EQ(ReadAll(markPath_), "updater ran: signed\n") << "the checked bytes ran, not the changed file";
}

INSTANTIATE_TEST_SUITE_P(Swaps, UpdateSwapTest,
                         ::testing::Values(SwapCase{"RenamedOver", true}, SwapCase{"RewrittenInPlace", false}),
                         [](const ::testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, AnUpdaterThatCannotStartIsReportedByTheUiThread) {
  glog_testing::LogCapture log;
  UpdateWndEx::Seams seams;
  // Only the start is replaced; download and checks are the real ones and pass. That makes the
  // outcome CannotStart and not Refused, though the user sees the same text for both.
  seams.start = [](const KorvelClient::SealedImage&, const std::wstring&, std::string* error) {
    *error = "refused by the test";
    return false;
  };
  Open(Offer("signed"), seams);
  ASSERT_TRUE(PumpUntilEnded());
  EXPECT_EQ(dlg_->GetOutcome(), Outcome::CannotStart);
  EXPECT_TRUE(log.Contains("UpdateWndEx::InstallFile failed file can't open"));
  ASSERT_EQ(MessageBoxCalls().size(), 1u);
  EXPECT_EQ(MessageBoxCalls()[0].text, Str(L"update_error_failed"));
  EXPECT_EQ(boxThread_, std::this_thread::get_id());
  EXPECT_EQ(dlg_->lastCode, 2);
}

TEST_F(UpdateTest, ATransferErrorAfterAPartialFileStartsNothingAndShowsNothing) {
  glog_testing::LogCapture log;
  VersionUpdateInfo offer = Offer("signed");
  // The service answers 404 with a body, which stays in the file.
  offer.downloadUrl = Wide(service_->HttpsUrl("/update/signed/missing.exe"));
  Open(offer);
  ASSERT_TRUE(PumpUntilEnded());
  EXPECT_EQ(dlg_->GetOutcome(), Outcome::DownloadFailed);
  EXPECT_TRUE(log.Contains("UpdateWndEx::DownLoadFile end"));
  // The body of the error reply is on disk, yet the install step is not entered: the transfer's
  // result decides, not the presence of a file. Unlike a refusal, a failed download ends without a
  // message box.
  EXPECT_FALSE(log.Contains("InstallFile begin"));
  EXPECT_TRUE(MessageBoxCalls().empty());
  EXPECT_FALSE(fs::exists(markPath_));
}

TEST_F(UpdateTest, ProgressRisesToAHundredAndTheTextsFollow) {
  std::vector<int> seen;
  // Slowed to many small chunks, so the progress is reported on the way.
  Open(Offer("signed", "?chunk=8192&chunk_delay_ms=15"));
  SProgress* bar = static_cast<SProgress*>(Child(L"download_progress"));
  ASSERT_NE(bar, nullptr);
  // Both start at -1, a value outside the expected range, so a GetRange that filled in nothing
  // would be noticed.
  int min = -1, max = -1;
  bar->GetRange(&min, &max);
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 100);
  ASSERT_TRUE(PumpUntil([&] {
    // Stores a value only when it differs from the last one, so readings of 0, 0, 12, 12, 30
    // become 0, 12, 30. The bar is read before the end is tested, so its final value is kept too.
    if (seen.empty() || seen.back() != bar->GetValue()) seen.push_back(bar->GetValue());
    return dlg_->ends > 0;
  }));
  EXPECT_EQ(dlg_->GetOutcome(), Outcome::Started);
  ASSERT_GE(seen.size(), 3u) << "the bar moved on the way";
  // Neighbours in the list differ by construction, so being sorted means that the bar rose at each
  // change and did not fall back.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int v) { return v > 0 && v < 100; }));
  EXPECT_THAT(win32::Utf8FromWide(dlg_->GetPercentText()), ::testing::EndsWith("%"));
  EXPECT_THAT(win32::Utf8FromWide(dlg_->GetProgressText()), ::testing::HasSubstr(" / "));
}

TEST(UpdatePercent, IsComputedInSixtyFourBitsWithinTheRange) {
  // 3 GiB is 3221225472, above the 32-bit signed maximum of 2147483647; the LL suffix keeps the
  // shift itself from overflowing. Half of it times 100 is 161061273600, so the product needs 64
  // bits as well.
  constexpr std::int64_t k3GiB = 3LL << 30;
  EXPECT_EQ(UpdateWndEx::PercentOf(0, k3GiB), 0);
  EXPECT_EQ(UpdateWndEx::PercentOf(k3GiB / 2, k3GiB), 50);
  // Rounded down: one byte short is 99.99… percent and gives 99, so 100 appears only when all
  // bytes are there. More bytes than announced stay at 100, and a total of 0 gives 0 without a
  // division.
  EXPECT_EQ(UpdateWndEx::PercentOf(k3GiB - 1, k3GiB), 99);
  EXPECT_EQ(UpdateWndEx::PercentOf(k3GiB, k3GiB), 100);
  EXPECT_EQ(UpdateWndEx::PercentOf(k3GiB + 5, k3GiB), 100);
  EXPECT_EQ(UpdateWndEx::PercentOf(10, 0), 0);
}

struct RideCase {
  const char* name;
  int percent;
};
void PrintTo(const RideCase& c, std::ostream* os) { *os << c.name; }
class UpdateRideTest : public UpdateTest, public ::testing::WithParamInterface<RideCase> {};

TEST_P(UpdateRideTest, TheRunnerAndTheBadgeAreCentredOnTheFilledEnd) {
  // A download that waits for the abort, so the timer shows what is set here.
  UpdateWndEx::Seams seams;
  seams.download = [](const std::string&, const std::string&, const std::wstring&, HttpProgressFunc, void*,
                      const std::atomic<bool>* abort) {
    while (!abort->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 42;
  };
  seams.confirm = [](HWND, const std::wstring&, const std::wstring&, const std::wstring&) { return INT_PTR(1); };
  Open(Offer("signed"), seams);
  // The values are set by hand and OnTimer is called directly, so the widgets are brought up to
  // date without waiting for the 200 ms timer.
  dlg_->SetTransferText(GetParam().percent, 1, 2, L"1K");
  dlg_->OnTimer();
  const CRect bar = Child(L"download_progress")->GetClientRect();
  // The x position where the filled part ends: a bar with left 20 and width 400 gives 20 + 400 *
  // 50 / 100 = 220 at half. Multiplying before dividing keeps the integer result from dropping to
  // 0 below 100 percent.
  const int end = bar.left + bar.Width() * GetParam().percent / 100;
  for (const wchar_t* name : {L"ani_update_running", L"ani_update_percent"}) {
    ASSERT_NE(Child(name), nullptr) << win32::Utf8FromWide(name);
    const CRect r = Child(name)->GetWindowRect();
    // One pixel of slack for integer halves: edges 10 and 15 have their middle at 12.5, which is
    // computed as 12.
    EXPECT_LE(std::abs((r.left + r.right) / 2 - end), 1) << win32::Utf8FromWide(name);
  }
  EXPECT_EQ(static_cast<SProgress*>(Child(L"download_progress"))->GetValue(), GetParam().percent);
  // The replaced download returns only once the abort flag is set, so the test has to cancel, with
  // the question answered by 1, or the dialog would not end.
  dlg_->OnBtnCancel();
  ASSERT_TRUE(PumpUntilEnded());
}

INSTANTIATE_TEST_SUITE_P(Percents, UpdateRideTest,
                         ::testing::Values(RideCase{"Empty", 0}, RideCase{"Half", 50}, RideCase{"Full", 100}),
                         [](const ::testing::TestParamInfo<RideCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, CancelConfirmedDuringAStalledDownloadStopsItAndStartsNothing) {
  glog_testing::LogCapture log;
  std::wstring asked;
  UpdateWndEx::Seams seams;
  seams.confirm = [&](HWND, const std::wstring& message, const std::wstring&, const std::wstring&) {
    asked = message;
    return INT_PTR(1);
  };
  // The service sends part of the file, then nothing while the line stays open.
  Open(Offer("signed", "?stall_after=65536"), seams);
  // Cancelling only after the first progress makes sure that a transfer is really under way and
  // then stalled, not one that has yet to begin.
  ASSERT_TRUE(PumpUntil([&] { return dlg_->GetPercent() > 0; })) << "the first bytes came";
  dlg_->OnBtnCancel();
  EXPECT_EQ(asked, std::wstring(Str(L"msgbox_cancelUpdate_tip").c_str()));
  // Checked before any message is pumped: the handler itself changes the text, so the user sees
  // the answer while the download thread is still stopping.
  EXPECT_EQ(Child(L"text_download_info")->GetWindowText(), Str(L"update_tip_cancel"));
  ASSERT_TRUE(PumpUntilEnded());
  EXPECT_EQ(dlg_->lastCode, 2);
  EXPECT_EQ(dlg_->GetOutcome(), Outcome::Canceled);
  EXPECT_TRUE(log.Contains("UpdateWndEx::DownLoadFile user canceled"));
  EXPECT_FALSE(log.Contains("InstallFile begin"));
  EXPECT_TRUE(MessageBoxCalls().empty());
}

TEST_F(UpdateTest, ClosingTheWindowAsksLikeCancelAndEndsAfterTheThread) {
  int asked = 0;
  UpdateWndEx::Seams seams;
  seams.confirm = [&](HWND, const std::wstring&, const std::wstring&, const std::wstring&) {
    ++asked;
    return INT_PTR(1);
  };
  Open(Offer("signed", "?stall_after=65536"), seams);
  // SendMessage returns after the handler, and nothing is pumped before the checks below. The
  // window still being there shows that closing only asks the download to stop; the end arrives
  // later, through the queue.
  dlg_->SendMessage(WM_CLOSE);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(dlg_->IsWindow()) << "the window waits for its thread";
  ASSERT_TRUE(PumpUntilEnded());
  EXPECT_EQ(dlg_->lastCode, 2);
  EXPECT_EQ(dlg_->GetOutcome(), Outcome::Canceled);
}

// One button of the question and whether it cancels. Closing the question counts as carrying on
// with the download.
struct QuitAnswerCase {
  const char* name;
  const wchar_t* button;
  bool canceled;
};
void PrintTo(const QuitAnswerCase& c, std::ostream* os) { *os << c.name; }
class UpdateQuitDlgTest : public UpdateTest, public ::testing::WithParamInterface<QuitAnswerCase> {};

TEST_P(UpdateQuitDlgTest, TheCancelQuestionIsTheQuitDialogWithTheUpdateTexts) {
  UpdateWndEx::Seams seams;
  seams.download = [](const std::string&, const std::string&, const std::wstring&, HttpProgressFunc, void*,
                      const std::atomic<bool>* abort) {
    while (!abort->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 42;
  };
  Open(Offer("signed"), seams);
  std::vector<std::wstring> seen;
  // No confirm seam is set here, so the real question dialog opens. The texts have to be read
  // before the button fires, because that ends the dialog. The hook is set after Open, and
  // OnBtnCancel returns only when the question has been answered, so seen is complete by then.
  SHostDialog::SetModalStartHook([&](SHostDialog* d) {
    seen = {d->GetLayoutName().c_str(), d->GetRoot()->FindChildByName(L"msgtext")->GetWindowText().c_str(),
            d->GetRoot()->FindChildByName(L"BTN_OK")->GetWindowText().c_str(),
            d->GetRoot()->FindChildByName(L"BTN_CANCLE")->GetWindowText().c_str()};
    d->GetRoot()->FindChildByName(GetParam().button)->FireCommand();
  });
  dlg_->OnBtnCancel();
  SHostDialog::SetModalStartHook(nullptr);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], L"LAYOUT:XML_TIP_LEAVECLASSROOM");
  EXPECT_EQ(seen[1], std::wstring(Str(L"msgbox_cancelUpdate_tip").c_str()));
  EXPECT_EQ(seen[2], std::wstring(Str(L"update_btn_cancel_update").c_str()));
  EXPECT_EQ(seen[3], std::wstring(Str(L"update_btn_continue_update").c_str()));
  EXPECT_EQ(dlg_->IsCanceled(), GetParam().canceled);
  // A download still running is stopped by the window's end.
}

INSTANTIATE_TEST_SUITE_P(Answers, UpdateQuitDlgTest,
                         ::testing::Values(QuitAnswerCase{"Stop", L"BTN_OK", true},
                                           QuitAnswerCase{"KeepDownloading", L"BTN_CANCLE", false},
                                           QuitAnswerCase{"Closed", L"BTN_CLOSE", false}),
                         [](const ::testing::TestParamInfo<QuitAnswerCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(UpdateTest, CancelWorksWhenTheSizeIsNeverKnown) {
  // A transfer that never reports progress (no size): only the abort flag
  // can stop it.
  UpdateWndEx::Seams seams;
  seams.download = [&](const std::string&, const std::string&, const std::wstring& path, HttpProgressFunc, void*,
                       const std::atomic<bool>* abort) {
    WriteAll(win32::Utf8FromWide(path), "partial");
    // The limit lets the replaced download return by itself if the flag is never set, so a broken
    // cancel fails the test instead of hanging it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(korvel_test::HangLimitMs());
    while (!abort->load() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 42;
  };
  seams.confirm = [](HWND, const std::wstring&, const std::wstring&, const std::wstring&) { return INT_PTR(1); };
  Open(Offer("signed"), seams);
  dlg_->OnBtnCancel();
  ASSERT_TRUE(PumpUntilEnded());
  EXPECT_EQ(dlg_->GetOutcome(), Outcome::Canceled);
}

TEST_F(UpdateTest, CancelRefusedLetsTheDownloadFinishWithItsTextUnchanged) {
  UpdateWndEx::Seams seams;
  int asked = 0;
  seams.confirm = [&](HWND, const std::wstring&, const std::wstring&, const std::wstring&) {
    ++asked;
    return INT_PTR(2);
  };
  Open(Offer("signed", "?chunk=8192&chunk_delay_ms=15"), seams);
  ASSERT_TRUE(PumpUntil([&] { return dlg_->GetPercent() > 0; }));
  // Brings the text up to the current progress first. No messages are pumped from here to the
  // comparison, so the timer cannot change the text in between and a difference could come only
  // from the refused cancel.
  dlg_->OnTimer();
  const SStringW before = Child(L"text_download_info")->GetWindowText();
  dlg_->OnBtnCancel();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Child(L"text_download_info")->GetWindowText(), before);
  EXPECT_FALSE(dlg_->IsCanceled());
  ASSERT_TRUE(PumpUntilEnded());
  EXPECT_EQ(dlg_->GetOutcome(), Outcome::Started);
  ASSERT_TRUE(WaitForMark());
}

// The offer's mode and the question expected for it. Modes 0 and 1 share one text, 2 has its own,
// and a mode such as 7 cancels without asking.
struct ModeCase {
  const char* name;
  int mode;
  const wchar_t* message;  // null: no question, taken as confirmed
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
class UpdateCancelModeTest : public UpdateTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(UpdateCancelModeTest, TheQuestionFollowsTheMode) {
  UpdateWndEx::Seams seams;
  std::vector<std::wstring> asked;
  seams.download = [](const std::string&, const std::string&, const std::wstring&, HttpProgressFunc, void*,
                      const std::atomic<bool>* abort) {
    while (!abort->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 42;
  };
  // Keeps the message and both button texts. The list stays empty if no question is asked, which
  // is how the test recognises the unknown mode.
  seams.confirm = [&](HWND, const std::wstring& message, const std::wstring& ok, const std::wstring& cancel) {
    asked = {message, ok, cancel};
    return INT_PTR(1);
  };
  VersionUpdateInfo offer = Offer("signed");
  offer.mode = GetParam().mode;
  Open(offer, seams);
  dlg_->OnBtnCancel();
  if (GetParam().message) {
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], std::wstring(Str(GetParam().message).c_str()));
    EXPECT_EQ(asked[1], std::wstring(Str(L"update_btn_cancel_update").c_str()));
    EXPECT_EQ(asked[2], std::wstring(Str(L"update_btn_continue_update").c_str()));
  } else {
    EXPECT_TRUE(asked.empty());
  }
  EXPECT_TRUE(dlg_->IsCanceled());
  ASSERT_TRUE(PumpUntilEnded());
}

INSTANTIATE_TEST_SUITE_P(Modes, UpdateCancelModeTest,
                         ::testing::Values(ModeCase{"Unset", 0, L"msgbox_cancelUpdate_tip"},
                                           ModeCase{"Optional", 1, L"msgbox_cancelUpdate_tip"},
                                           ModeCase{"Forced", 2, L"msgbox_cancelUpdate_force"},
                                           ModeCase{"Unknown", 7, nullptr}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// The button pressed and the result DoModal must return for it: 1 to update now, 2 both for later
// and for closing the window.
struct OfferButtonCase {
  const char* name;
  const wchar_t* button;
  INT_PTR result;
};
void PrintTo(const OfferButtonCase& c, std::ostream* os) { *os << c.name; }
// Derived from the plain parameter fixture: this dialog needs neither the service nor the key, so
// the test builds its own application and resources.
class NewUpdateDlgTest : public ::testing::TestWithParam<OfferButtonCase> {};

TEST_P(NewUpdateDlgTest, ShowsTheVersionAndEndsByItsButtons) {
  SApplication app(nullptr, nullptr, L"SOUIHOST");
  auto* files = new SResProviderFiles();
  ASSERT_TRUE(files->InitFolder(KORVEL_SOURCE_DIR "/resources/uires"));
  app.AddResProvider(files, L"uidef:xml_init");
  files->Release();
  KorvelClient::CNewUpdateDlg dlg(L"2.3.4.5");
  INT_PTR result = -5;
  SStringW version;
  // Must be set before DoModal, which returns only when the dialog ends. The version is read
  // first, since pressing the button ends the dialog.
  SHostDialog::SetModalStartHook([&](SHostDialog* d) {
    version = d->GetRoot()->FindChildByName(L"textVersion")->GetWindowText();
    d->GetRoot()->FindChildByName(GetParam().button)->FireCommand();
  });
  result = dlg.DoModal(nullptr);
  SHostDialog::SetModalStartHook(nullptr);
  EXPECT_EQ(result, GetParam().result);
  const std::wstring format = SResProviderMgr::Strings().Resolve(L"@string/newupdate_verdes_format").c_str();
  ASSERT_NE(format.find(L"%s"), std::wstring::npos);
  EXPECT_EQ(std::wstring(version.c_str()), format.substr(0, format.find(L"%s")) + L"2.3.4.5" +
                                               format.substr(format.find(L"%s") + 2));
}

INSTANTIATE_TEST_SUITE_P(Buttons, NewUpdateDlgTest,
                         ::testing::Values(OfferButtonCase{"UpdateNow", L"btn_updateNow", 1},
                                           OfferButtonCase{"Later", L"btn_updateLater", 2},
                                           OfferButtonCase{"Close", L"btn_close", 2}),
                         [](const ::testing::TestParamInfo<OfferButtonCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
