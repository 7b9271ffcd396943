/*
 * Provides fixed server replies for test mode, size and percent texts for plugin items, and a
 * store of device check results. The test flag is only recorded here: the reply functions return
 * the same text whether it is on or off. Plugin items and the check store each guard their fields
 * with their own lock, so different threads can write and read them. For a grade, call
 * ResetResults, then Tally once per result, then Grade.
 */
#include "common/TestMode.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "common/Convert.h"

namespace {

std::atomic<bool> g_testMode{false};

constexpr const char* kAppId = "0123456789abcdef0123456789abcdef";
// "006", the App ID and a base64 payload that reads
// "KORVEL-TEST-PLACEHOLDER-TOKEN-NOT-A-CREDENTIAL---...".
constexpr const char* kTokenPayload =
    "S09SVkVMLVRFU1QtUExBQ0VIT0xERVItVE9LRU4tTk9ULUEtQ1JFREVOVElBTC0tLS0tLS0tLS0tLS0t";
// The same form for the signalling token ("KORVEL-TEST-SIGNALLING-...").
constexpr const char* kSignPayload =
    "S09SVkVMLVRFU1QtU0lHTkFMTElORy1QTEFDRUhPTERFUi1OT1QtQS1DUkVERU5USUFMLS0tLS0tLS0t";

// data is inserted as raw JSON, so a string must bring its own quotes: passing "2" with its quotes
// gives "data":"2". Nothing is escaped.
std::string Envelope(const std::string& data, const char* msg = "OK") {
  return std::string("{\"code\":0,\"msg\":\"") + msg + "\",\"data\":" + data + ",\"pageDto\":null}";
}

std::string Token(const char* payload) { return std::string("006") + kAppId + payload; }

std::wstring Widen(const char* text) { return Utf8ToWide(text); }

}  // namespace

bool SetTestMode(bool on) {
  g_testMode.store(on);
  return on;
}

bool IsTestMode() { return g_testMode.load(); }

std::string GetTestLiveModeReply() { return Envelope("\"2\""); }

// Both camera tokens are the same channel token, while signToken has its own payload. The room and
// lesson ids are repeated as literals, so they must be kept equal to GetTestChannelName and
// GetTestLessonId.
std::string GetTestClassroomInfoReply() {
  const std::string token = GetTestChannelToken();
  return Envelope(std::string("{\"lessonId\":9898,\"lessonName\":\"Test lesson\",\"liveMode\":\"2\","
                              "\"courseWareUseFlag\":0,\"courseWare\":\"") +
                  GetTestCoursewareUrl() +
                  "\",\"roomInfo\":{\"roomId\":\"CHANNELXXXX\",\"appId\":\"" + kAppId + "\",\"camToken\":\"" +
                  token + "\",\"highCamToken\":\"" + token +
                  "\"},\"signInfo\":[{\"signType\":0,\"roomId\":\"SIGNALXXXX\",\"appId\":\"" + kAppId +
                  "\",\"signToken\":\"" + Token(kSignPayload) + "\"}],\"userId\":100001,\"uid\":200001}");
}

// The student's ids 100001 and 200001 match userId and uid in the classroom reply.
std::string GetTestLessonStudentReply() {
  return Envelope(
      "{\"studentRoomVos\":[{\"studentId\":100001,\"studentUid\":200001,\"studentClassStatus\":1,"
      "\"studentName\":\"Test student\",\"studentSignId\":\"300001\",\"studentCamId\":\"400001\"}],"
      "\"teacherRoomVo\":{\"teacherId\":100002,\"teacherUid\":200002,\"teacherName\":\"Test teacher\","
      "\"teacherCamId\":\"400002\",\"teacherHighCamId\":\"400003\",\"teacherSignId\":\"300002\"}}");
}

// Live mode "1" carries a web page address in place of the room and token data that come with mode
// "2".
std::string GetTestWebCastReply() {
  return Envelope(
      "{\"lessonId\":9898,\"lessonName\":\"Test lesson\",\"liveMode\":\"1\","
      "\"classWebCastUrl\":\"https://webcast.korvel.example/room/9898?sign=TEST-SIGNATURE-PLACEHOLDER\"}");
}

// The numbers fit together: endTime minus startTime is 3600000, the lessonDuration, and ts lies
// 50000 before the start.
std::string GetTestClassTimeReply() {
  return Envelope(
      "{\"lessonId\":9898,\"startTime\":1735693200000,\"endTime\":1735696800000,\"lessonDuration\":3600000,"
      "\"endCountdown\":300000,\"firstEntryTime\":1735693100000,\"ts\":1735693150000}");
}

std::string GetTestLoginUserReply() { return Envelope("\"\""); }
std::string GetTestRewardListReply() { return Envelope("\"\""); }
std::string GetTestStarReply() { return Envelope("\"\""); }

std::wstring GetTestLessonId() { return L"9898"; }
std::string GetTestChannelName() { return "CHANNELXXXX"; }
std::string GetTestChannelToken() { return Token(kTokenPayload); }
std::string GetTestCoursewareUrl() { return "https://courseware.korvel.example/courseware/test/index.html"; }
int GetTestMockStudentCount() { return 5; }

// The limits are exclusive, so 1024 prints as "1024", 1536 as "1.5K" and exactly 2^20 as
// "1024.0K". Negative values print as plain numbers.
std::wstring FormatByteSize(std::int64_t bytes) {
  char buf[64];
  const double v = double(bytes);
  if (bytes > (std::int64_t(1) << 30)) {
    std::snprintf(buf, sizeof buf, "%.1fG", v / double(1 << 30));
  } else if (bytes > (std::int64_t(1) << 20)) {
    std::snprintf(buf, sizeof buf, "%.1fM", v / double(1 << 20));
  } else if (bytes > 1024) {
    std::snprintf(buf, sizeof buf, "%.1fK", v / 1024.0);
  } else {
    std::snprintf(buf, sizeof buf, "%" PRId64, bytes);
  }
  return Widen(buf);
}

namespace Korvel {

namespace {

std::wstring PercentText(int percent) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d%%", percent);
  return Widen(buf);
}

}  // namespace

// With 1536 of 3072 bytes done and speed "1.0K", the progress text is "1.5K / 3.0K  1.0K/s". If
// either amount is not positive, the earlier progress text is cleared. Texts are built before
// locking, then number and texts change together.
void CPluginItemData::SetTransferText(int percent, std::int64_t done, std::int64_t all, const std::wstring& speed) {
  std::wstring progress;
  if (done > 0 && all > 0) progress = FormatByteSize(done) + L" / " + FormatByteSize(all) + L"  " + speed + L"/s";
  KRV::CAutoLock guard(&lock_);
  percent_ = percent;
  texts_[kProgress] = progress;
  texts_[kPercent] = PercentText(percent);
}

// Same update for an item with a label and one size; a size of zero or less clears the progress
// text.
void CPluginItemData::SetSizeText(int percent, const std::wstring& label, std::int64_t size) {
  std::wstring progress;
  if (size > 0) progress = label + L"  " + FormatByteSize(size);
  KRV::CAutoLock guard(&lock_);
  percent_ = percent;
  texts_[kProgress] = progress;
  texts_[kPercent] = PercentText(percent);
}

int CPluginItemData::GetPercent() {
  KRV::CAutoLock guard(&lock_);
  return percent_;
}

std::wstring CPluginItemData::GetProgressText() { return GetText(kProgress); }
std::wstring CPluginItemData::GetPercentText() { return GetText(kPercent); }

// Replaces only the text: setting kPercent here leaves the number from GetPercent unchanged. Ids
// out of range are ignored.
void CPluginItemData::SetText(TextId id, const std::wstring& text) {
  if (id < 0 || id >= kTextCount) return;
  KRV::CAutoLock guard(&lock_);
  texts_[id] = text;
}

std::wstring CPluginItemData::GetText(TextId id) {
  if (id < 0 || id >= kTextCount) return L"";
  KRV::CAutoLock guard(&lock_);
  return texts_[id];
}

}  // namespace Korvel

CDeviceCheckData& CDeviceCheckData::Instance() {
  static CDeviceCheckData instance;
  return instance;
}

// This and the other indexed accessors tolerate a bad index: reads give false, 0 or empty text,
// and writes do nothing.
bool CDeviceCheckData::GetFlag(int i) {
  std::lock_guard<std::mutex> g(mutex_);
  return i >= 0 && i < 3 && flags_[i];
}
void CDeviceCheckData::SetFlag(int i, bool value) {
  std::lock_guard<std::mutex> g(mutex_);
  if (i >= 0 && i < 3) flags_[i] = value;
}
int CDeviceCheckData::GetCounter(int i) {
  std::lock_guard<std::mutex> g(mutex_);
  return (i >= 0 && i < 5) ? counters_[i] : 0;
}
void CDeviceCheckData::SetCounter(int i, int value) {
  std::lock_guard<std::mutex> g(mutex_);
  if (i >= 0 && i < 5) counters_[i] = value;
}
int CDeviceCheckData::GetTotal() {
  std::lock_guard<std::mutex> g(mutex_);
  return total_;
}
void CDeviceCheckData::SetTotal(int value) {
  std::lock_guard<std::mutex> g(mutex_);
  total_ = value;
}
int CDeviceCheckData::GetNumber() {
  std::lock_guard<std::mutex> g(mutex_);
  return number_;
}
void CDeviceCheckData::SetNumber(int value) {
  std::lock_guard<std::mutex> g(mutex_);
  number_ = value;
}
std::string CDeviceCheckData::GetText(int i) {
  std::lock_guard<std::mutex> g(mutex_);
  return (i >= 0 && i < 2) ? texts_[i] : std::string();
}
void CDeviceCheckData::SetText(int i, const std::string& text) {
  std::lock_guard<std::mutex> g(mutex_);
  if (i >= 0 && i < 2) texts_[i] = text;
}
CDeviceCheckData::PluginInfo CDeviceCheckData::GetPlugin() {
  std::lock_guard<std::mutex> g(mutex_);
  return plugin_;
}
void CDeviceCheckData::SetPlugin(const PluginInfo& plugin) {
  std::lock_guard<std::mutex> g(mutex_);
  plugin_ = plugin;
}

// Leaves the third flag alone; ResetResults clears that one together with the counters.
void CDeviceCheckData::ResetFlags() {
  std::lock_guard<std::mutex> g(mutex_);
  flags_[0] = flags_[1] = false;
}

void CDeviceCheckData::ResetResults() {
  std::lock_guard<std::mutex> g(mutex_);
  for (int& c : counters_) c = 0;
  total_ = 0;
  flags_[2] = false;
}

// Kinds 1 and 2 share counter 0, 3 goes to 1, 4 to 2, and 5 or more to 3. Zero and negative kinds
// land in counter 4. Each call also raises the total that Grade divides by.
void CDeviceCheckData::Tally(int kind) {
  std::lock_guard<std::mutex> g(mutex_);
  int index = 4;
  if (kind == 1 || kind == 2) index = 0;
  else if (kind == 3) index = 1;
  else if (kind == 4) index = 2;
  else if (kind >= 5) index = 3;
  ++counters_[index];
  ++total_;
}

// Grades the share of the first three counters: 7 of 10 is 70 and gives 1, 2 of 3 is 66 and gives
// 2, 1 of 3 is 33 and gives 4. No results give 0.
int CDeviceCheckData::Grade() {
  std::lock_guard<std::mutex> g(mutex_);
  if (total_ == 0) return 0;
  // Integer division drops the fraction, so no share falls between the bands: 69.9 counts as 69.
  const int p = (counters_[0] + counters_[1] + counters_[2]) * 100 / total_;
  if (p >= 70 && p <= 100) return 1;
  if (p >= 40 && p <= 69) return 2;
  if (p >= 1 && p <= 39) return 4;
  // Reached when the share rounds down to 0, or lies outside 0 to 100 after SetCounter or
  // SetTotal.
  return 5;
}

std::wstring CDeviceCheckData::GetFolder() {
  std::lock_guard<std::mutex> g(mutex_);
  // Built on first use and then kept. The names are joined as text, so the executable's folder has
  // to end with a separator.
  if (folder_.empty()) folder_ = Utf8ToWide((GetExeFolderA() + "DeviceCheck/").c_str());
  return folder_;
}
