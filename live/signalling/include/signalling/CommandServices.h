// What the classroom commands act on: the classroom model with its students
// and teacher, the UI logic, the video slot registry, the RTC handler and the
// signalling channels. The command handler reaches them only through these
// small interfaces, so the classroom's own classes (or test fakes) sit behind
// them. Every call but ICommandServices::GetIdentity runs on the UI thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "signalling/VideoFreeRect.h"

// Camera and microphone states as the model keeps them.
inline constexpr int kDeviceOn = 1;
inline constexpr int kDeviceOff = 2;

// Platform kinds kept per student.
enum CommandPlatformKind : int {
  kPlatformNone = 0,
  kPlatformIPhone = 1,
  kPlatformIPad = 2,
  kPlatformMac = 3,
  kPlatformAndroid = 4,
  kPlatformWin = 5,
};

// The envelope values of the own client, copied at once (heartbeat threads
// read them while the UI thread runs).
struct CommandIdentity {
  int role = 0;
  int uid = 0;
  std::string lessonId;  // UTF-8
  std::uint32_t userId = 0;
  std::string clientVersion;  // UTF-8
};

class ICommandStudent {
 public:
  virtual ~ICommandStudent() = default;
  virtual int GetUid() const = 0;
  virtual int GetCamUid() const = 0;
  // The account the messaging transport reports for this student.
  virtual std::string GetSignAccount() const = 0;
  virtual void SetCameraAllowed(bool allowed) = 0;
  virtual void SetMicphoneAllowed(bool allowed) = 0;
  virtual void SetCameraState(int state) = 0;
  virtual void SetMicphoneState(int state) = 0;
  virtual bool IsCameraOn() const = 0;
  virtual bool IsMicphoneOn() const = 0;
  virtual void SetOnCentral(bool onCentral) = 0;
  virtual bool IsOnCentral() const = 0;
  virtual void SetVideoIndex(int index) = 0;
  virtual void SetPlatform(int kind) = 0;
  virtual void SetHand(bool raised, std::uint64_t tick) = 0;
  virtual bool IsHandRaised() const = 0;
  virtual std::uint64_t GetHandTick() const = 0;
};

class ICommandTeacher {
 public:
  virtual ~ICommandTeacher() = default;
  virtual int GetUid() const = 0;
  // The account the messaging transport reports for the teacher.
  virtual std::string GetSignAccount() const = 0;
  virtual void SetCameraState(int state) = 0;
  virtual void SetMicphoneState(int state) = 0;
  virtual bool IsCameraOn() const = 0;
  virtual bool IsMicphoneOn() const = 0;
  virtual void SetHighMeterOn(bool on) = 0;
  virtual void SetSharingScreen(bool on) = 0;
  virtual void SetOnCentral(bool onCentral) = 0;
  virtual void SetClassStartedFlag(bool started) = 0;
};

class ICommandModel {
 public:
  virtual ~ICommandModel() = default;
  virtual std::wstring GetLessonId() const = 0;
  virtual std::vector<ICommandStudent*> GetStudents() = 0;
  virtual ICommandStudent* FindStudentByUid(int uid) = 0;
  // The own student, null while the model does not know it.
  virtual ICommandStudent* GetOwnStudent() = 0;
  virtual ICommandTeacher* GetTeacher() = 0;
  // The document-camera placement option: 0 whole video area, 1 its rectangle.
  virtual void SetHighMeterPlacement(int placement) = 0;
  virtual void SetClassStarted(bool started) = 0;
  virtual bool IsClassStarted() const = 0;
  virtual void SetLayoutMode(int mode) = 0;
};

class ICommandUiLogic {
 public:
  virtual ~ICommandUiLogic() = default;
  // A numbered UI command; param is the uid where the command has one, else 0.
  virtual void OnCommand(int command, int param) = 0;
  virtual void OnRewardToAll(long reward) = 0;
  virtual void ShowRewardToAllAni() = 0;
  virtual void OnRewardToPersonal(int uid, long reward) = 0;
  virtual void ShowOtherStuRewardAni(int uid, long reward) = 0;
  virtual void OnTeacherHandsDown(bool agreed) = 0;
};

class ICommandVideoSlots {
 public:
  virtual ~ICommandVideoSlots() = default;
  virtual void SetHighMeterRect(const VideoFreeRect& rect) = 0;
  // The uid's slot, else a free one; -1 when none is free.
  virtual int GetOrAssignSlot(int uid) = 0;
  virtual void BringSlotToTop(int slot) = 0;
  virtual void SetStudentRects(std::map<int, VideoFreeRect> rects) = 0;
};

// The RTC handler, addressed with camera uids.
class ICommandRtc {
 public:
  virtual ~ICommandRtc() = default;
  virtual bool IsCreated() const = 0;
  virtual void MuteRemoteAudioStream(int camUid, bool mute) = 0;
  virtual void MuteRemoteVideoStream(int camUid, bool mute) = 0;
  // Binds the camera uid's remote video to no window (render mode 1).
  virtual void UnbindRemoteVideo(int camUid) = 0;
};

// The services, each looked up per use: an absent one is null and the steps
// that need it are skipped.
class ICommandServices {
 public:
  virtual ~ICommandServices() = default;
  // Any thread: the values are read under the model's lock or were fixed
  // when the class was entered.
  virtual CommandIdentity GetIdentity() = 0;
  virtual ICommandModel* GetModel() = 0;
  virtual ICommandUiLogic* GetUiLogic() = 0;
  virtual ICommandVideoSlots* GetVideoSlots() = 0;
  // Null unless the classroom holds an RTC manager with an RTC handler.
  virtual ICommandRtc* GetRtc() = 0;
  // Sender thread. False when there is no signalling manager.
  virtual bool SendChannelMsg(const std::string& text) = 0;
};
