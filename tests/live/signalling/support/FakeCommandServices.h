// Fakes of what classroom commands act on: a model with students and a
// teacher, UI logic, video slots and RTC that record every call as a text,
// and a channel that records sent texts with their tick. The sent texts are
// guarded by a mutex (sender thread); everything else is UI-thread only.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "signalling/CommandServices.h"
#include "shared/WaitLimit.h"

namespace cmdtest {

// Setters only store what they were given, so a test reads the fields directly to see what a
// command did to this student.
struct FakeStudent : ICommandStudent {
  FakeStudent(int uid, int camUid, std::vector<std::string>* log) : uid(uid), camUid(camUid), log(log) {}
  int GetUid() const override { return uid; }
  int GetCamUid() const override { return camUid; }
  std::string GetSignAccount() const override { return account; }
  void SetCameraAllowed(bool v) override { cameraAllowed = v; }
  void SetMicphoneAllowed(bool v) override { micAllowed = v; }
  void SetCameraState(int s) override { cameraState = s; }
  void SetMicphoneState(int s) override { micState = s; }
  // Only kDeviceOn counts as on; whatever other state a command stores reads as off.
  bool IsCameraOn() const override { return cameraState == kDeviceOn; }
  bool IsMicphoneOn() const override { return micState == kDeviceOn; }
  void SetOnCentral(bool v) override { onCentral = v; }
  bool IsOnCentral() const override { return onCentral; }
  void SetVideoIndex(int i) override { videoIndex = i; }
  void SetPlatform(int k) override { platform = k; }
  // The flag and its tick are stored together, so lowering the hand also replaces the tick of the
  // earlier raise.
  void SetHand(bool raised, std::uint64_t tick) override {
    hand = raised;
    handTick = tick;
  }
  bool IsHandRaised() const override { return hand; }
  std::uint64_t GetHandTick() const override { return handTick; }

  int uid;
  int camUid;
  std::vector<std::string>* log;
  // Reads the member uid, so uid must stay declared above it: members are initialised in
  // declaration order, whatever the constructor's list says.
  std::string account = std::to_string(uid + 200);  // 1002 -> "1202"
  // An int holding a bool: SetCameraAllowed(false) leaves 0, which a test can tell from a setter
  // that never ran.
  int cameraAllowed = -1;  // -1: never set
  int micAllowed = -1;
  int cameraState = kDeviceOff;
  int micState = kDeviceOff;
  bool onCentral = false;
  // FakeSlots answers -1 when it is full, so the unset mark has to be a different number.
  int videoIndex = -2;  // -2: never set
  int platform = kPlatformNone;
  bool hand = false;
  std::uint64_t handTick = 0;
};

struct FakeTeacher : ICommandTeacher {
  int GetUid() const override { return uid; }
  std::string GetSignAccount() const override { return account; }
  void SetCameraState(int s) override { cameraState = s; }
  void SetMicphoneState(int s) override { micState = s; }
  bool IsCameraOn() const override { return cameraState == kDeviceOn; }
  bool IsMicphoneOn() const override { return micState == kDeviceOn; }
  void SetHighMeterOn(bool on) override { highMeter = on; }
  void SetSharingScreen(bool on) override { sharing = on; }
  void SetOnCentral(bool v) override { onCentral = v; }
  void SetClassStartedFlag(bool v) override { classStarted = v; }

  int uid = 2001;
  std::string account = "4001";
  int cameraState = kDeviceOff;
  int micState = kDeviceOff;
  // This and the three fields below stay -1 until their setter runs, then hold 0 or 1, so
  // "switched off" and "never touched" remain distinct.
  int highMeter = -1;
  int sharing = -1;
  int onCentral = -1;
  int classStarted = -1;
};

struct FakeModel : ICommandModel {
  std::wstring GetLessonId() const override { return lessonId; }
  // The list is new on each call but its pointers are borrowed: the model keeps ownership, and a
  // pointer dies with its entry in students.
  std::vector<ICommandStudent*> GetStudents() override {
    std::vector<ICommandStudent*> out;
    for (auto& s : students) out.push_back(s.get());
    return out;
  }
  // A linear search in the order of adding; with duplicate uids the first one added wins, and an
  // unknown uid gives null.
  ICommandStudent* FindStudentByUid(int uid) override {
    for (auto& s : students) {
      if (s->uid == uid) return s.get();
    }
    return nullptr;
  }
  // An ownUid of 0 means there is no own student. A nonzero one that matches nobody in students
  // gives null too, so set ownUid and also add that student.
  ICommandStudent* GetOwnStudent() override { return ownUid ? FindStudentByUid(ownUid) : nullptr; }
  ICommandTeacher* GetTeacher() override { return hasTeacher ? &teacher : nullptr; }
  void SetHighMeterPlacement(int p) override { placement = p; }
  void SetClassStarted(bool v) override { classStarted = v; }
  bool IsClassStarted() const override { return classStarted; }
  void SetLayoutMode(int m) override { layoutMode = m; }

  // Each student has its own heap allocation, so the returned pointer stays valid when later calls
  // make the vector grow.
  FakeStudent* Add(int uid, int camUid) {
    students.push_back(std::make_unique<FakeStudent>(uid, camUid, nullptr));
    return students.back().get();
  }
  // The downcast holds because students contains only FakeStudent objects; an unknown uid passes
  // through as null.
  FakeStudent* Student(int uid) { return static_cast<FakeStudent*>(FindStudentByUid(uid)); }

  std::wstring lessonId = L"10088";
  std::vector<std::unique_ptr<FakeStudent>> students;
  int ownUid = 0;
  bool hasTeacher = true;
  FakeTeacher teacher;
  int placement = -1;
  bool classStarted = false;
  int layoutMode = -1;
};

// Records "Cmd:n:param", "RewardAll:r", "RewardAllAni", "RewardMe:uid:r",
// "RewardOther:uid:r", "HandsDown:0|1" in call order.
struct FakeUi : ICommandUiLogic {
  void OnCommand(int c, int p) override { calls.push_back("Cmd:" + std::to_string(c) + ":" + std::to_string(p)); }
  void OnRewardToAll(long r) override { calls.push_back("RewardAll:" + std::to_string(r)); }
  void ShowRewardToAllAni() override { calls.push_back("RewardAllAni"); }
  void OnRewardToPersonal(int u, long r) override {
    calls.push_back("RewardMe:" + std::to_string(u) + ":" + std::to_string(r));
  }
  void ShowOtherStuRewardAni(int u, long r) override {
    calls.push_back("RewardOther:" + std::to_string(u) + ":" + std::to_string(r));
  }
  void OnTeacherHandsDown(bool a) override { calls.push_back(std::string("HandsDown:") + (a ? "1" : "0")); }
  // One list for all kinds of call, so a test can check the order between, say, a reward and its
  // animation.
  std::vector<std::string> calls;
};

struct FakeSlots : ICommandVideoSlots {
  // An empty rect is stored as a default FreeRect, so highMeter alone can't show whether the call
  // came; highMeterSet counts it either way.
  void SetHighMeterRect(const VideoFreeRect& r) override {
    highMeter = r ? *r : FreeRect();
    highMeterSet++;
  }
  // A slot is the uid's index in owners, and entries are not removed here, so it stays stable.
  // With owners {1002, 1003}, asking for 1003 gives 1, and asking for 1004 appends it and gives 2.
  int GetOrAssignSlot(int uid) override {
    for (size_t i = 0; i < owners.size(); ++i) {
      if (owners[i] == uid) return int(i);
    }
    // Checked after the search, so a full table still answers for uids it already holds; only a
    // newcomer gets -1. Lower capacity to reach this case with few students.
    if (int(owners.size()) >= capacity) return -1;
    owners.push_back(uid);
    return int(owners.size()) - 1;
  }
  void BringSlotToTop(int slot) override { topCalls.push_back(slot); }
  // Replaces the whole map instead of merging, so a student missing from the latest call is
  // missing from rects.
  void SetStudentRects(std::map<int, VideoFreeRect> r) override {
    rects = std::move(r);
    rectsSet++;
  }
  FreeRect highMeter;
  int highMeterSet = 0;
  std::vector<int> owners;
  int capacity = 20;
  std::vector<int> topCalls;
  std::map<int, VideoFreeRect> rects;
  int rectsSet = 0;
};

// Records "MuteA:cam:0|1", "MuteV:cam:0|1", "Unbind:cam".
struct FakeRtc : ICommandRtc {
  // The flag changes only this answer: mute and unbind calls are recorded even when it is false,
  // which lets a test catch calls made without checking it.
  bool IsCreated() const override { return created; }
  void MuteRemoteAudioStream(int cam, bool m) override { Add("MuteA", cam, m); }
  void MuteRemoteVideoStream(int cam, bool m) override { Add("MuteV", cam, m); }
  void UnbindRemoteVideo(int cam) override { calls.push_back("Unbind:" + std::to_string(cam)); }
  // Builds the shared mute format: "MuteA", 1102 and true become "MuteA:1102:1".
  void Add(const char* what, int cam, bool m) {
    calls.push_back(std::string(what) + ":" + std::to_string(cam) + ":" + (m ? "1" : "0"));
  }
  bool created = true;
  std::vector<std::string> calls;
};

struct SentText {
  std::string text;
  std::uint64_t tick;
};

// Owns the fakes and lends them out as raw pointers, so it must outlive the code under test.
// Clearing a has flag makes its getter return null, while the fake behind it keeps its state and
// records.
class FakeServices : public ICommandServices {
 public:
  CommandIdentity GetIdentity() override { return identity; }
  ICommandModel* GetModel() override { return hasModel ? &model : nullptr; }
  ICommandUiLogic* GetUiLogic() override { return hasUi ? &ui : nullptr; }
  ICommandVideoSlots* GetVideoSlots() override { return hasSlots ? &slots : nullptr; }
  ICommandRtc* GetRtc() override { return hasRtc ? &rtc : nullptr; }
  bool SendChannelMsg(const std::string& text) override;

  // Returns a copy taken under the lock, so the caller can walk it while the sender thread goes on
  // adding.
  std::vector<SentText> Sent();
  // Real time bounded: waits until at least n texts were sent.
  bool WaitForSent(size_t n, unsigned limitMs = korvel_test::HangLimitMs());

  CommandIdentity identity{1, 1101, "10088", 77, "3.2.1.0"};
  bool hasModel = true;
  bool hasUi = true;
  bool hasSlots = true;
  bool hasRtc = true;
  bool channelUp = true;
  FakeModel model;
  FakeUi ui;
  FakeSlots slots;
  FakeRtc rtc;

 private:
  // Guards m_sent only.
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<SentText> m_sent;
};

}  // namespace cmdtest
