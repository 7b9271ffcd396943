/*
 * Checks how CConfigIni turns its settings into JSON text and back, and how that text is kept in
 * an AES-enciphered file. Load remembers the path it is given, deciphers the file and passes the
 * text to Parse; Save writes what Serialise yields to the remembered path, so a Load, even a
 * failing one, has to come first. FixedText sends arbitrary text the same way, and OpenSSL
 * deciphers the result independently. The later tests cover damaged and special files, folders
 * that take no new file and leftover temporary files.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/AES.h"
#include "common/ConfigIni.h"
#include "common/Convert.h"
#include "common/LocalData.h"
#include "platform/files/FileTestSupport.h"

namespace {

std::vector<unsigned char> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Deciphers with the oracle under the build's key (its first 16 bytes).
std::vector<unsigned char> OracleDecrypt(const std::vector<unsigned char>& cipher) {
  const std::string key = KORVEL_LOCAL_DATA_KEY;
  std::vector<unsigned char> out(cipher.size() + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // AES-128 reads 16 bytes from the key pointer, so the rest of a longer key has no effect.
  EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr);
  // The file's last block is filled with zeros, not with the count bytes OpenSSL expects, so its
  // padding check would fail.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int len = 0, tail = 0;
  EVP_DecryptUpdate(ctx, out.data(), &len, cipher.data(), static_cast<int>(cipher.size()));
  EVP_DecryptFinal_ex(ctx, out.data() + len, &tail);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(len + tail));
  return out;
}

// Puts chosen text through CLocalData's file handling and records what comes back, without the
// JSON rules of CConfigIni.
class FixedText : public CLocalData {
 public:
  explicit FixedText(std::string text) : text_(std::move(text)) {}
  bool Serialise(std::string& text) override {
    text = text_;
    return true;
  }
  bool Parse(const char* text) override {
    // Assigning from a C string stops at the first zero byte, so the zeros that fill the last
    // block do not end up in parsed_.
    parsed_ = text;
    return true;
  }
  std::string text_;
  std::string parsed_;
};

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart; clearing the folder
    // first removes what an earlier process with the same id may have left.
    folder_ = std::filesystem::temp_directory_path() / ("korvel_config_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    path_ = folder_ / "config.dat";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::wstring Path() const { return Utf8StringToWide(path_.string()); }

  // Writes a file holding text the way the system would.
  void WritePlain(const std::string& text) {
    FixedText file(text);
    // Called for its side effect of storing the path, without which Save has no target; its result
    // does not matter, and text_ is not changed by what it reads.
    file.Load(Path());
    file.Save();
  }

  std::filesystem::path folder_;
  std::filesystem::path path_;
};

TEST_F(ConfigTest, FreshObjectSerialisesTheElevenMembersInOrder) {
  CConfigIni config;
  std::string text;
  ASSERT_TRUE(config.Serialise(text));
  EXPECT_EQ(text,
            "{\"ver\":\"1.0\",\"hardAccelerate\":true,\"webglCompatible\":false,\"clearCacheNextStart\":false,"
            "\"MFVideoCaptureEnable\":true,\"cameraId\":\"\",\"micphoneId\":\"\",\"micphoneVolume\":50,"
            "\"deviceChecked\":0,\"eyeCareModeState\":0,\"eyeCareModeUsed\":0}");
  EXPECT_EQ(CConfigIni::GetInstance(), CConfigIni::GetInstance());
}

TEST_F(ConfigTest, FileImageIsTheTextPlusOneToSixteenZeros) {
  // A file takes length / 16 * 16 + 16 bytes. 15 characters and one zero fill 16 bytes, while 16
  // characters need 32, because at least one zero has to follow the text and end it.
  struct Case {
    std::size_t length;
    std::size_t fileSize;
  } cases[] = {{1, 16}, {15, 16}, {16, 32}, {31, 32}, {32, 48}, {33, 48}};
  for (const auto& c : cases) {
    const std::string text(c.length, 'k');
    WritePlain(text);
    const auto cipher = ReadFile(path_);
    ASSERT_EQ(cipher.size(), c.fileSize) << c.length;
    const auto plain = OracleDecrypt(cipher);
    EXPECT_EQ(std::string(plain.begin(), plain.begin() + static_cast<long>(c.length)), text);
    for (std::size_t i = c.length; i < plain.size(); ++i) ASSERT_EQ(plain[i], 0) << c.length << " at " << i;

    FixedText reader("");
    ASSERT_TRUE(reader.Load(Path()));
    EXPECT_EQ(reader.parsed_, text);
  }
  // Saving replaced the file each time and left no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()), 1);
}

TEST_F(ConfigTest, RoundTripThroughTwoObjects) {
  CConfigIni writer;
  writer.SetHardAccelerate(false);
  writer.SetWebglCompatible(true);
  writer.SetClearCacheNextStart(true);
  writer.SetMFVideoCaptureEnable(false);
  writer.SetDeviceChecked(true);
  // A quote, a backslash and a three-byte UTF-8 character must survive JSON escaping and parsing.
  writer.SetCameraId("cam \"front\" \\ \xE4\xB8\xAD");
  writer.SetMicphoneId("mic-1");
  writer.SetMicphoneVolume(73);
  writer.SetEyeCareModeUsed(true);
  writer.SetEyeCareModeState(true);
  EXPECT_FALSE(writer.Load(Path()));  // no file yet: the path is kept, the values too
  EXPECT_EQ(writer.GetMicphoneVolume(), 73);
  writer.Save();

  CConfigIni reader;
  ASSERT_TRUE(reader.Load(Path()));
  EXPECT_FALSE(reader.GetHardAccelerate());
  EXPECT_TRUE(reader.GetWebglCompatible());
  EXPECT_TRUE(reader.GetClearCacheNextStart());
  EXPECT_FALSE(reader.GetMFVideoCaptureEnable());
  EXPECT_TRUE(reader.GetDeviceChecked());
  EXPECT_EQ(reader.GetCameraId(), "cam \"front\" \\ \xE4\xB8\xAD");
  EXPECT_EQ(reader.GetMicphoneId(), "mic-1");
  EXPECT_EQ(reader.GetMicphoneVolume(), 73);
  EXPECT_TRUE(reader.GetEyeCareModeUsed());
  EXPECT_TRUE(reader.GetEyeCareModeState());

  // Load() again reads the stored path; a changed file is picked up.
  writer.SetMicphoneVolume(12);
  writer.Save();
  ASSERT_TRUE(reader.Load());
  EXPECT_EQ(reader.GetMicphoneVolume(), 12);
}

// Keys match regardless of letter case, and the first match counts: hardaccelerate false wins over
// a later hardAccelerate true. A key that is absent leaves its setting alone.
TEST_F(ConfigTest, ParseRules) {
  // Values of an unexpected type are converted or passed over, depending on the setting.
  // deviceChecked holds for true and for numbers whose whole part is 1, so 1.7 counts and 2 does
  // not. A volume of -5 leaves 50 in place, 500 is taken unclamped, 1e300 becomes INT_MAX and a
  // string gives 0. A camera id that is a number is ignored.
  struct Case {
    const char* json;
    std::function<bool(const CConfigIni&)> check;
  } cases[] = {
      {R"({"micphoneVolume":80})",
       [](const CConfigIni& c) {
         return c.GetMicphoneVolume() == 80 && c.GetHardAccelerate() && c.GetMFVideoCaptureEnable() &&
                !c.GetDeviceChecked() && c.GetCameraId() == "old-cam";
       }},
      {R"({"HARDACCELERATE":false})", [](const CConfigIni& c) { return !c.GetHardAccelerate(); }},
      {R"({"hardaccelerate":false,"hardAccelerate":true})", [](const CConfigIni& c) { return !c.GetHardAccelerate(); }},
      {R"({"deviceChecked":true})", [](const CConfigIni& c) { return c.GetDeviceChecked(); }},
      {R"({"deviceChecked":1})", [](const CConfigIni& c) { return c.GetDeviceChecked(); }},
      {R"({"deviceChecked":1.7})", [](const CConfigIni& c) { return c.GetDeviceChecked(); }},
      {R"({"deviceChecked":2})", [](const CConfigIni& c) { return !c.GetDeviceChecked(); }},
      {R"({"deviceChecked":"1"})", [](const CConfigIni& c) { return !c.GetDeviceChecked(); }},
      {R"({"hardAccelerate":null})", [](const CConfigIni& c) { return !c.GetHardAccelerate(); }},
      {R"({"MFVideoCaptureEnable":[1]})", [](const CConfigIni& c) { return !c.GetMFVideoCaptureEnable(); }},
      {R"({"eyeCareModeState":1,"eyeCareModeUsed":true,"webglCompatible":1,"clearCacheNextStart":true})",
       [](const CConfigIni& c) {
         return c.GetEyeCareModeState() && c.GetEyeCareModeUsed() && c.GetWebglCompatible() &&
                c.GetClearCacheNextStart();
       }},
      {R"({"micphoneVolume":-5})", [](const CConfigIni& c) { return c.GetMicphoneVolume() == 50; }},
      {R"({"micphoneVolume":500})", [](const CConfigIni& c) { return c.GetMicphoneVolume() == 500; }},
      {R"({"micphoneVolume":true})", [](const CConfigIni& c) { return c.GetMicphoneVolume() == 1; }},
      {R"({"micphoneVolume":"loud"})", [](const CConfigIni& c) { return c.GetMicphoneVolume() == 0; }},
      {R"({"micphoneVolume":1e300})", [](const CConfigIni& c) { return c.GetMicphoneVolume() == INT_MAX; }},
      {R"({"cameraId":42,"micphoneId":"m2"})",
       [](const CConfigIni& c) { return c.GetCameraId() == "old-cam" && c.GetMicphoneId() == "m2"; }},
      {R"({"CAMERAID":"c9"})", [](const CConfigIni& c) { return c.GetCameraId() == "c9"; }},
      {R"([1,2,3])", [](const CConfigIni& c) { return c.GetMicphoneVolume() == 50 && c.GetHardAccelerate(); }},
  };
  for (const auto& c : cases) {
    CConfigIni config;
    config.SetCameraId("old-cam");
    // Success means that the text is valid JSON, not that it held a setting: [1,2,3] succeeds and
    // changes nothing.
    EXPECT_TRUE(config.Parse(c.json)) << c.json;
    EXPECT_TRUE(c.check(config)) << c.json;
  }
  CConfigIni config;
  EXPECT_FALSE(config.Parse("{\"micphoneVolume\":"));
  EXPECT_FALSE(config.Parse(""));
  EXPECT_FALSE(config.Parse(nullptr));
  EXPECT_EQ(config.GetMicphoneVolume(), 50);
}

TEST_F(ConfigTest, ReloadChangesOnlyThePresentKeys) {
  CConfigIni config;
  config.SetCameraId("cam");
  config.SetDeviceChecked(true);
  config.SetMicphoneVolume(10);
  // With one key in the file, a Load that first reset the object would lose the camera id and the
  // device flag.
  WritePlain(R"({"micphoneVolume":80})");
  ASSERT_TRUE(config.Load(Path()));
  EXPECT_EQ(config.GetMicphoneVolume(), 80);
  EXPECT_EQ(config.GetCameraId(), "cam");
  EXPECT_TRUE(config.GetDeviceChecked());
}

TEST_F(ConfigTest, DamagedOrForeignFilesChangeNothing) {
  CConfigIni original;
  original.SetMicphoneVolume(33);
  original.SetCameraId("cam-a");
  original.Load(Path());
  original.Save();
  const auto good = ReadFile(path_);

  std::mt19937 rng(7);
  std::vector<std::vector<unsigned char>> damaged;
  damaged.push_back({});                                          // empty
  damaged.push_back(std::vector<unsigned char>(good.begin(), good.begin() + 21));  // cut inside a block
  // Whole blocks remain, so the length gives nothing away. The text has 229 characters; cutting
  // the file from 240 to 224 bytes loses its last five, closing brace included, and the JSON no
  // longer parses.
  damaged.push_back(std::vector<unsigned char>(good.begin(), good.end() - 16));    // last block gone
  std::vector<unsigned char> flipped = good;
  flipped[5] ^= 0x40;  // one changed byte garbles its whole block
  damaged.push_back(flipped);
  std::vector<unsigned char> noise(1000);
  for (auto& b : noise) b = static_cast<unsigned char>(rng());
  damaged.push_back(noise);
  {
    // Enciphered under another key.
    std::string text;
    original.Serialise(text);
    // Same layout as a saved file, so the key is what differs: 229 characters give 229 - 5 + 16 =
    // 240 bytes, the last 11 of them zero.
    std::vector<unsigned char> image(text.size() - text.size() % 16 + 16, 0);
    std::copy(text.begin(), text.end(), image.begin());
    AES other("another-key-of-22-char");
    other.Encrypt(image.data(), image.size());
    damaged.push_back(image);
  }

  for (std::size_t i = 0; i < damaged.size(); ++i) {
    WriteFile(path_, damaged[i]);
    CConfigIni config;
    // 90 and "kept" differ from the defaults and from the saved 33 and "cam-a", so a reset or a
    // partial read would show.
    config.SetMicphoneVolume(90);
    config.SetCameraId("kept");
    EXPECT_FALSE(config.Load(Path())) << "case " << i;
    EXPECT_EQ(config.GetMicphoneVolume(), 90) << "case " << i;
    EXPECT_EQ(config.GetCameraId(), "kept") << "case " << i;
    EXPECT_TRUE(config.GetHardAccelerate()) << "case " << i;
  }

  // A folder in the file's place is no settings file.
  std::filesystem::remove(path_);
  std::filesystem::create_directories(path_);
  CConfigIni config;
  EXPECT_FALSE(config.Load(Path()));
  EXPECT_EQ(config.GetMicphoneVolume(), 50);
  config.Save();  // cannot replace a folder; nothing breaks
  EXPECT_TRUE(std::filesystem::is_directory(path_));
}

TEST_F(ConfigTest, SaveNeedsAPathAndAWritableFolder) {
  CConfigIni noPath;
  noPath.Save();  // nothing to write to, nothing written

  CConfigIni missingFolder;
  // The failed Load still stores the path, so Save has a target, yet it must not create the
  // missing folder.
  missingFolder.Load(Utf8StringToWide((folder_ / "absent" / "config.dat").string()));
  missingFolder.Save();
  EXPECT_FALSE(std::filesystem::exists(folder_ / "absent"));

  // A save writes a new file and renames it over the old one: the old file's
  // bytes are never truncated in place (a link to them still reads them).
  CConfigIni config;
  config.SetMicphoneVolume(44);
  config.Load(Path());
  config.Save();
  const auto before = ReadFile(path_);
  std::filesystem::create_hard_link(path_, folder_ / "previous.dat");
  config.SetMicphoneVolume(45);
  config.Save();
  EXPECT_EQ(ReadFile(folder_ / "previous.dat"), before);
  EXPECT_NE(ReadFile(path_), before);

  // A text that cannot be produced leaves the file untouched.
  FixedText failing("");
  // Serialise succeeds here with an empty text, so the emptiness alone must stop Save from
  // replacing the file.
  failing.Load(Path());
  failing.Save();
  CConfigIni reader;
  ASSERT_TRUE(reader.Load(Path()));
  EXPECT_EQ(reader.GetMicphoneVolume(), 45);
}

// A FIFO in config.dat's place (no writer: opening it to read would wait for
// ever) and a file too large to be settings are not read, and the values stay.
TEST_F(ConfigTest, OnlyRegularFilesOfAtMostOneMebibyteAreRead) {
  // The load runs in a child process under a five-second limit, so an open that blocks fails the
  // check rather than halting the whole run.
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  EXPECT_TRUE(filetest::RunInChild(
      [&] {
        CConfigIni config;
        return !config.Load(Path()) && config.GetMicphoneVolume() == 50;
      },
      false, 5000))
      << "loading a FIFO did not return false within 5 s";
  std::filesystem::remove(path_);

  CConfigIni original;
  original.SetMicphoneVolume(77);
  original.Load(Path());
  original.Save();
  const auto good = ReadFile(path_);
  // The zeros after the image do not change what is read, only the size.
  for (const std::size_t size : {CLocalData::kMaxFileBytes, CLocalData::kMaxFileBytes + 16}) {
    std::vector<unsigned char> padded = good;
    // The second size is a whole block over the limit, not one byte, so that the excess size alone
    // is the reason for refusal.
    padded.resize(size, 0);
    WriteFile(path_, padded);
    CConfigIni config;
    config.SetMicphoneVolume(90);
    const bool fits = size <= CLocalData::kMaxFileBytes;
    EXPECT_EQ(config.Load(Path()), fits) << size << " bytes";
    EXPECT_EQ(config.GetMicphoneVolume(), fits ? 77 : 90) << size << " bytes";
  }
}

// A folder the user may not write (the programs' folder of a shared install)
// that holds a config.dat the user may write: the save goes into the file.
TEST_F(ConfigTest, SaveRewritesInPlaceWhenTheFolderTakesNoNewFile) {
  CConfigIni first;
  first.Load(Path());
  first.Save();
  ASSERT_EQ(chmod(path_.c_str(), 0666), 0);
  // The folder must refuse new files. For a root run 0755 keeps other users from adding any;
  // otherwise the folder's owner could still do so with 0755, and 0555 takes the write bit from
  // the owner as well.
  ASSERT_EQ(chmod(folder_.c_str(), geteuid() == 0 ? 0755 : 0555), 0);
  EXPECT_TRUE(filetest::RunAsOtherUser([&] {
    CConfigIni config;
    // Load has to precede the setter, as the volume in the file would otherwise replace 61.
    config.Load(Path());
    config.SetMicphoneVolume(61);
    config.Save();
    CConfigIni reader;
    return reader.Load(Path()) && reader.GetMicphoneVolume() == 61;
  }));
  // Without write permission on the folder, an ordinary user's TearDown could not delete its
  // contents.
  chmod(folder_.c_str(), 0700);
  CConfigIni reader;
  ASSERT_TRUE(reader.Load(Path()));
  EXPECT_EQ(reader.GetMicphoneVolume(), 61);
}

// A program that ended between writing its temporary file and the rename
// left it beside config.dat: the next save clears it away.
TEST_F(ConfigTest, SaveRemovesATemporaryFileLeftByACrash) {
  // For process id 4321 the leftover is config.dat.4321.tmp, next to config.dat.
  const auto left = folder_ / ("config.dat." + std::to_string(filetest::EndedPid()) + ".tmp");
  WriteFile(left, {1, 2, 3});
  CConfigIni config;
  // There is no config.dat yet, so this Load does no more than supply the path.
  config.Load(Path());
  config.Save();
  EXPECT_FALSE(std::filesystem::exists(left));
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) entries += entry.exists() ? 1 : 0;
  EXPECT_EQ(entries, 1u) << "only config.dat remains";
}

}  // namespace
