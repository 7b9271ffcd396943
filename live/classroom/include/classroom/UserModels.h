// The classroom's per-user and per-device models: one student model per
// student of the lesson, one teacher model, and the chosen camera and
// microphone. User models are made on the web API's worker (names updated
// there too) and read on the UI thread: each one's lock guards its record and
// its hand; every other field is atomic. Online state is the shared RTC user
// record's, so two models of one uid always agree.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "classroom/ClassRoomRecords.h"
#include "common/AutoLock.h"

class CRtcUserModel;

// Camera and microphone states.
enum : int { kDeviceStateOn = 1, kDeviceStateOff = 2 };

struct HandState {
  bool raised = false;
  std::uint64_t tick = 0;  // when it was raised or lowered, on the one clock
};

class CStudentModel {
 public:
  // idsChanged, when given, moves whenever SetInfo changes the uid or the
  // camera uid (the model's look-ups are keyed by them).
  CStudentModel(StudentInfo info, std::shared_ptr<CRtcUserModel> rtcUser,
                std::shared_ptr<std::atomic<std::uint64_t>> idsChanged = nullptr);
  virtual ~CStudentModel();
  CStudentModel(const CStudentModel&) = delete;
  CStudentModel& operator=(const CStudentModel&) = delete;

  virtual void ClearResetFlag();
  virtual void SetInfo(const StudentInfo& info);
  virtual StudentInfo GetInfo();
  virtual std::int32_t GetId();
  virtual std::int32_t GetUid();
  virtual std::wstring GetName();
  virtual void SetName(const std::wstring& name);
  virtual std::int32_t GetCamId();
  virtual std::int32_t GetSignId();
  virtual std::int32_t GetClassStatus();
  virtual bool IsOnline();
  virtual void SetOnCentral(bool on);
  virtual bool IsOnCentral();
  virtual void SetVideoIndex(int index);
  virtual int GetVideoIndex();
  virtual void SetCameraAllowed(bool allowed);
  virtual bool IsCameraAllowed();
  virtual void SetMicphoneAllowed(bool allowed);
  virtual bool IsMicphoneAllowed();
  virtual void SetMicphoneState(int state);
  virtual int GetMicphoneState();
  virtual bool IsMicphoneOn();
  virtual void SetCameraPreview(bool preview);
  virtual bool IsCameraPreview();
  virtual void SetCameraState(int state);
  virtual int GetCameraState();
  virtual bool IsCameraOn();
  virtual void SetVolume(int volume);
  virtual int GetVolume();
  virtual void SetNetworkQuality(int quality);
  virtual int GetNetworkQuality();
  virtual void SetHand(bool raised, std::uint64_t tick);
  virtual HandState GetHand();
  // Lowers the hand and keeps its tick.
  virtual void ClearHand();
  virtual void SetHandAgreed(bool agreed);
  virtual bool IsHandAgreed();
  virtual void SetStarCount(int count);
  virtual int GetStarCount();
  virtual void SetPlatform(int platform);
  virtual int GetPlatform();
  virtual std::shared_ptr<CRtcUserModel> GetRtcUser();

  bool GetResetFlag() const { return m_resetFlag.load(); }

 private:
  // Copies of m_info's ids, read without the lock.
  std::atomic<std::int32_t> m_uid;
  std::atomic<std::int32_t> m_camId;
  std::shared_ptr<std::atomic<std::uint64_t>> m_idsChanged;
  KRV::CAutoCriticalSection m_lock;  // guards m_info and m_hand
  StudentInfo m_info;
  std::atomic<int> m_videoIndex{-1};
  std::atomic<int> m_starCount{0};
  std::atomic<int> m_platform{0};  // 1 iPhone, 2 iPad, 3 Mac, 4 Android, 5 Windows
  std::atomic<bool> m_cameraAllowed{false};
  std::atomic<bool> m_micphoneAllowed{false};
  std::atomic<bool> m_resetFlag{false};
  std::atomic<bool> m_onCentral{false};
  std::atomic<int> m_micphoneState{kDeviceStateOff};
  std::atomic<int> m_cameraState{kDeviceStateOff};
  std::atomic<bool> m_cameraPreview{false};
  std::atomic<int> m_volume{0};
  std::atomic<int> m_networkQuality{0};
  HandState m_hand;
  std::atomic<bool> m_handAgreed{false};
  const std::shared_ptr<CRtcUserModel> m_rtcUser;
};

class CTeacherModel {
 public:
  CTeacherModel(TeacherInfo info, std::shared_ptr<CRtcUserModel> cameraUser,
                std::shared_ptr<CRtcUserModel> highCameraUser);
  virtual ~CTeacherModel();
  CTeacherModel(const CTeacherModel&) = delete;
  CTeacherModel& operator=(const CTeacherModel&) = delete;

  virtual void SetInfo(const TeacherInfo& info);
  virtual TeacherInfo GetInfo();
  virtual std::int32_t GetUid();
  virtual std::wstring GetName();
  virtual void SetName(const std::wstring& name);
  virtual std::int32_t GetCamId();
  virtual std::int32_t GetHighCamId();
  virtual std::int32_t GetSignId();
  virtual bool IsOnline();
  virtual void SetOnCentral(bool on);
  virtual bool IsOnCentral();
  virtual void SetFlagA(bool flag);
  virtual bool GetFlagA();
  virtual void SetFlagB(bool flag);
  virtual bool GetFlagB();
  virtual void SetHighMeterShown(bool shown);
  virtual bool IsHighMeterShown();
  virtual void SetScreenShareShown(bool shown);
  virtual bool IsScreenShareShown();
  virtual void SetMicphoneState(int state);
  virtual int GetMicphoneState();
  virtual bool IsMicphoneOn();
  virtual void SetCameraState(int state);
  virtual int GetCameraState();
  virtual bool IsCameraOn();
  virtual void SetVolume(int volume);
  virtual int GetVolume();
  virtual void SetNetworkQuality(int quality);
  virtual int GetNetworkQuality();
  virtual void SetTeaching(bool teaching);
  virtual bool IsTeaching();
  virtual std::shared_ptr<CRtcUserModel> GetCameraRtcUser();
  virtual std::shared_ptr<CRtcUserModel> GetHighCamRtcUser();

 private:
  KRV::CAutoCriticalSection m_lock;  // guards m_info
  TeacherInfo m_info;
  std::atomic<bool> m_flagA{false};
  std::atomic<bool> m_highMeterShown{false};
  std::atomic<bool> m_screenShareShown{false};
  std::atomic<bool> m_flagB{false};
  std::atomic<bool> m_onCentral{false};
  std::atomic<int> m_micphoneState{kDeviceStateOff};
  std::atomic<int> m_cameraState{kDeviceStateOff};
  std::atomic<int> m_volume{0};
  std::atomic<int> m_networkQuality{0};
  std::atomic<bool> m_teaching{false};
  const std::shared_ptr<CRtcUserModel> m_cameraUser;
  const std::shared_ptr<CRtcUserModel> m_highCameraUser;
};

// The chosen device; used on the UI thread.
class CDeviceModel {
 public:
  CDeviceModel() = default;
  virtual ~CDeviceModel() = default;

  // changed = the name differs from the stored one; has name = true.
  void SetName(const std::wstring& name);
  std::wstring GetName() const { return m_name; }
  bool HasName() const { return m_hasName; }
  void SetChanged(bool changed) { m_changed = changed; }
  bool IsChanged() const { return m_changed; }

 private:
  std::wstring m_name;
  bool m_hasName = false;
  bool m_changed = true;
};

class CCameraModel : public CDeviceModel {
 public:
  // Handed to the local-video option each time the own camera is switched.
  void SetOption(bool option) { m_option = option; }
  bool GetOption() const { return m_option; }

 private:
  bool m_option = false;
};

class CMicphoneModel : public CDeviceModel {
 public:
  void SetVolume(int volume) { m_volume = volume; }
  int GetVolume() const { return m_volume; }

 private:
  int m_volume = 50;
};
