// What the classroom knows about one RTC uid. UI thread only; the classroom
// model's own lock guards its map of these.
#pragma once

#include <cstdint>

// No virtual destructor: nothing derives from it, and its shared pointer
// destroys it as this class.
class CRtcUserModel final {
 public:
  explicit CRtcUserModel(std::uint32_t uid) : m_uid(uid) {}

  virtual CRtcUserModel& SetUid(std::uint32_t uid) { m_uid = uid; return *this; }
  virtual std::uint32_t GetUid() const { return m_uid; }
  virtual CRtcUserModel& SetFirstLocalVideoFrame(bool v) { m_firstLocalFrame = v; return *this; }
  virtual bool HasFirstLocalVideoFrame() const { return m_firstLocalFrame; }
  virtual CRtcUserModel& SetFirstRemoteVideoFrame(bool v) { m_firstRemoteFrame = v; return *this; }
  virtual bool HasFirstRemoteVideoFrame() const { return m_firstRemoteFrame; }
  virtual CRtcUserModel& SetOnline(bool v) { m_online = v; return *this; }
  virtual bool IsOnline() const { return m_online; }
  virtual CRtcUserModel& SetValueA(std::int32_t v) { m_valueA = v; return *this; }
  virtual std::int32_t GetValueA() const { return m_valueA; }
  virtual CRtcUserModel& SetValueB(std::int32_t v) { m_valueB = v; return *this; }
  virtual std::int32_t GetValueB() const { return m_valueB; }
  virtual CRtcUserModel& SetFlagA(bool v) { m_flagA = v; return *this; }
  virtual bool GetFlagA() const { return m_flagA; }
  virtual CRtcUserModel& SetFlagB(bool v) { m_flagB = v; return *this; }
  virtual bool GetFlagB() const { return m_flagB; }
  virtual CRtcUserModel& SetValueC(std::int32_t v) { m_valueC = v; return *this; }
  virtual std::int32_t GetValueC() const { return m_valueC; }
  virtual CRtcUserModel& SetValueD(std::int32_t v) { m_valueD = v; return *this; }
  virtual std::int32_t GetValueD() const { return m_valueD; }

 private:
  std::uint32_t m_uid = 0;
  bool m_firstLocalFrame = false;
  bool m_firstRemoteFrame = false;
  bool m_online = false;
  bool m_flagA = false;
  std::int32_t m_valueA = 0;
  std::int32_t m_valueB = 0;
  bool m_flagB = false;
  std::int32_t m_valueC = 0;
  std::int32_t m_valueD = 0;
};
