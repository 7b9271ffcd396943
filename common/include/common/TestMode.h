// The process-wide test mode and its canned service replies and values, the
// byte-size text of download progress displays, the record behind one
// download item's progress texts, and the device-check record.
//
// Every canned value is an obvious placeholder (App ID, tokens, signature,
// hosts under korvel.example); none is a credential.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "common/AutoLock.h"

// The flag: false at start; any thread may read it.
bool SetTestMode(bool on);
bool IsTestMode();

// Canned replies in the service's envelope ("code" 0, "msg", "data",
// "pageDto" null).
std::string GetTestLiveModeReply();
std::string GetTestClassroomInfoReply();
std::string GetTestLessonStudentReply();
std::string GetTestWebCastReply();
std::string GetTestClassTimeReply();
std::string GetTestLoginUserReply();
std::string GetTestRewardListReply();
std::string GetTestStarReply();

// Canned values.
std::wstring GetTestLessonId();
std::string GetTestChannelName();
std::string GetTestChannelToken();
std::string GetTestCoursewareUrl();
int GetTestMockStudentCount();

// "1.5G", "3.0M", "1.5K" above 2^30, 2^20 and 1024 bytes; the plain count
// otherwise.
std::wstring FormatByteSize(std::int64_t bytes);

namespace Korvel {

// One download item's progress texts; lock_ guards every field.
class CPluginItemData {
 public:
  CPluginItemData() = default;
  virtual ~CPluginItemData() = default;
  virtual int GetKind() const { return 0; }

  // "%s / %s  %s/s" of done, all and the speed; empty when a count is <= 0.
  void SetTransferText(int percent, std::int64_t done, std::int64_t all, const std::wstring& speed);
  // "%s  %s" of the label and the size; empty when the size is <= 0.
  void SetSizeText(int percent, const std::wstring& label, std::int64_t size);

  int GetPercent();
  std::wstring GetProgressText();
  std::wstring GetPercentText();

  enum TextId { kName, kVersion, kUrl, kLocalPath, kState, kSpeed, kSize, kProgress, kPercent, kTextCount };
  void SetText(TextId id, const std::wstring& text);
  std::wstring GetText(TextId id);

 private:
  KRV::CAutoCriticalSection lock_;
  int percent_ = 0;
  std::wstring texts_[kTextCount];
};

}  // namespace Korvel

// The device-check results; process-wide, made on first use. Its mutex
// guards every field.
class CDeviceCheckData {
 public:
  struct PluginInfo {
    std::string name;
    std::wstring version;
    std::wstring path;
  };

  static CDeviceCheckData& Instance();

  bool GetFlag(int index);  // 0, 1, 2
  void SetFlag(int index, bool value);
  int GetCounter(int index);  // 0 to 4
  void SetCounter(int index, int value);
  int GetTotal();
  void SetTotal(int value);
  int GetNumber();
  void SetNumber(int value);
  std::string GetText(int index);  // 0, 1
  void SetText(int index, const std::string& text);
  PluginInfo GetPlugin();
  void SetPlugin(const PluginInfo& plugin);

  // Clears the first two flags.
  void ResetFlags();
  // Clears the counters, their total and the third flag.
  void ResetResults();
  // Counts one result: kinds 1 and 2 in the first counter, 3 in the second, 4
  // in the third, 5 and above in the fourth, 0 and below in the fifth.
  void Tally(int kind);
  // 0 without results; else by the share of the first three counters: 1 from
  // 70 %, 2 from 40 %, 4 from 1 %, 5 below.
  int Grade();
  // The executable's folder followed by "DeviceCheck/", computed once.
  std::wstring GetFolder();

 private:
  std::mutex mutex_;
  bool flags_[3] = {false, false, false};
  int counters_[5] = {0, 0, 0, 0, 0};
  int total_ = 0;
  int number_ = 0;
  std::wstring folder_;
  std::string texts_[2];
  PluginInfo plugin_;
};
