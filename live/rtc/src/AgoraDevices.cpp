/*
 * Lists, selects and tests microphones, cameras and speakers through the Agora device interfaces.
 * Each of the three managers holds a kit manager and a device list, both obtained in Open and
 * given back in Close; the calls in between answer with 0, false or an empty string while the
 * manager is closed. The shared helpers at the top do the null checks, the UTF-8 conversion and
 * the buffer handling, so the class methods mostly choose which kit call to make. Lookups by index
 * or id read the stored list, which changes on Open, Refresh and Close, while the current device
 * is asked of the kit each time.
 */
#include "rtc/AgoraDevices.h"

#include "common/Convert.h"
#include "rtc/AgoraEngine.h"

namespace {

using agora::rtc::kMaxDeviceIdLength;

// Takes the pointer by reference so that the caller's own member becomes null; a second Release
// then does nothing, which lets Close run repeatedly.
void Release(agora::rtc::IDeviceCollection*& devices) {
  if (devices) devices->release();
  devices = nullptr;
}

// Serves the kit's device managers; for a device list the non-template overload above is the
// better match.
template <typename Manager>
void Release(Manager*& manager) {
  if (manager) manager->release();
  manager = nullptr;
}

std::int32_t Count(agora::rtc::IDeviceCollection* devices) { return devices ? devices->getCount() : 0; }

// Writes name and id after the kit call has succeeded, so a false result leaves the caller's
// strings as they were.
bool Info(agora::rtc::IDeviceCollection* devices, std::int32_t index, std::wstring& name, std::wstring& id) {
  if (!devices || index < 0 || index >= devices->getCount()) return false;
  char nameUtf8[kMaxDeviceIdLength] = {};
  char idUtf8[kMaxDeviceIdLength] = {};
  if (devices->getDevice(index, nameUtf8, idUtf8) != 0) return false;
  // Forces a terminator in case the kit filled a buffer to its last byte; the conversions below
  // read up to the first zero.
  nameUtf8[kMaxDeviceIdLength - 1] = idUtf8[kMaxDeviceIdLength - 1] = '\0';
  name = Utf8ToWide(nameUtf8);
  id = Utf8ToWide(idUtf8);
  return true;
}

bool Has(agora::rtc::IDeviceCollection* devices, const std::wstring& wanted) {
  const std::int32_t count = Count(devices);
  for (std::int32_t i = 0; i < count; ++i) {
    std::wstring name, id;
    // An entry that can't be read is skipped and the search goes on. The match is exact, including
    // case.
    if (Info(devices, i, name, id) && id == wanted) return true;
  }
  return false;
}

template <typename Get>
std::wstring Current(bool hasManager, Get&& get) {
  // get is called after this check, so the callers' lambdas may use m_manager without testing it
  // themselves.
  if (!hasManager) return std::wstring();
  char id[kMaxDeviceIdLength] = {};
  if (get(id) != 0) return std::wstring();
  id[kMaxDeviceIdLength - 1] = '\0';
  return Utf8ToWide(id);
}

// Ids go to the kit whole, as UTF-8, so a long or non-ASCII id can be chosen.
template <typename Set>
bool Choose(bool hasManager, const std::wstring& id, Set&& set) {
  if (!hasManager) return false;
  const std::string utf8 = WideStringToUtf8(id);
  // An empty result from a non-empty id means the conversion failed, while an id that was empty to
  // begin with is passed on. The limit counts UTF-8 bytes and leaves room for the terminator: with
  // a limit of 512, 511 bytes pass and 512 do not.
  if ((utf8.empty() && !id.empty()) || utf8.size() >= size_t(kMaxDeviceIdLength)) return false;
  return set(utf8.c_str()) == 0;
}

// The cast from void* is unchecked, so iid must name the interface that Manager stands for. On
// failure manager is left alone; it is already null there because each Open calls Close first.
template <typename Manager>
agora::rtc::IRtcEngine* Query(agora::rtc::IRtcEngine* engine, agora::rtc::InterfaceId iid, Manager*& manager) {
  void* out = nullptr;
  if (!engine || engine->queryInterface(iid, &out) != 0 || !out) return nullptr;
  manager = static_cast<Manager*>(out);
  return engine;
}

}  // namespace

// ---- microphones ----

CAgoraAudInputManager::~CAgoraAudInputManager() { Close(); }

bool CAgoraAudInputManager::Open(agora::rtc::IRtcEngine* engine) {
  // Gives back what an earlier Open obtained, which would otherwise leak when the pointers are
  // overwritten.
  Close();
  if (!Query(engine, agora::rtc::AGORA_IID_AUDIO_DEVICE_MANAGER, m_manager)) return false;
  m_devices = m_manager->enumerateRecordingDevices();
  if (!m_devices) {
    // Without a list the manager is released too, so a failed Open leaves the object closed and
    // not half open.
    Release(m_manager);
    return false;
  }
  m_engine = engine;
  return true;
}

void CAgoraAudInputManager::Close() {
  // The list came from the manager, so it is released first.
  Release(m_devices);
  Release(m_manager);
}

std::int32_t CAgoraAudInputManager::GetVolume() {
  int volume = 0;
  return (m_manager && m_devices && m_manager->getRecordingDeviceVolume(&volume) == 0) ? volume : 0;
}

// Agora's device volume runs from 0 to 255 and is not a percentage; half is about 128.
bool CAgoraAudInputManager::SetVolume(std::int32_t volume) {
  return m_manager && m_devices && m_manager->setRecordingDeviceVolume(volume) == 0;
}

std::int32_t CAgoraAudInputManager::GetDeviceCount() { return m_manager ? Count(m_devices) : 0; }

bool CAgoraAudInputManager::HasDevice(const std::wstring& id) { return m_manager && Has(m_devices, id); }

bool CAgoraAudInputManager::GetDeviceInfo(std::int32_t index, std::wstring& name, std::wstring& id) {
  return m_manager && Info(m_devices, index, name, id);
}

std::wstring CAgoraAudInputManager::GetCurrentDevice() {
  return Current(m_manager != nullptr, [this](char* id) { return m_manager->getRecordingDevice(id); });
}

bool CAgoraAudInputManager::SetCurrentDevice(const std::wstring& id) {
  return Choose(m_manager != nullptr, id, [this](const char* utf8) { return m_manager->setRecordingDevice(utf8); });
}

bool CAgoraAudInputManager::Refresh() {
  if (m_manager) {
    // The old list goes before the new one is taken. If enumeration fails, m_devices stays null
    // and the count is 0, but the manager is kept, so a later Refresh can try again.
    Release(m_devices);
    m_devices = m_manager->enumerateRecordingDevices();
  }
  return m_devices != nullptr;
}

void CAgoraAudInputManager::SetTesting(HWND window, bool on) {
  if (!m_manager) return;
  CAgoraEngine* engine = CAgoraEngine::GetInstance();
  // Acts on a change of state alone. A second "on" would otherwise save the test window as the
  // receiver to restore, and the original would be lost.
  if (on && !m_testing) {
    m_savedReceiver = engine->GetMsgReceiver();
    engine->SetMsgReceiver(window);
    engine->EnableAudioVolumeIndication(1000, 10, true);
    // The interval is in milliseconds, so the level is reported once a second. The receiver is
    // switched beforehand so that the first report already reaches the test window.
    m_manager->startRecordingDeviceTest(1000);
  } else if (!on && m_testing) {
    engine->SetMsgReceiver(m_savedReceiver);
    m_manager->stopRecordingDeviceTest();
  }
  m_testing = on;
}

bool CAgoraAudInputManager::SetMute(std::int32_t mute) {
  // Exactly 1 mutes; any other number, such as 0 or 2, unmutes.
  return m_manager && m_manager->setRecordingDeviceMute(mute == 1) == 0;
}

// ---- cameras ----

CAgoraCameraManager::~CAgoraCameraManager() { Close(); }

// Follows the same steps as the microphones' Open, but asks for the video device interface.
bool CAgoraCameraManager::Open(agora::rtc::IRtcEngine* engine) {
  Close();
  if (!Query(engine, agora::rtc::AGORA_IID_VIDEO_DEVICE_MANAGER, m_manager)) return false;
  m_devices = m_manager->enumerateVideoDevices();
  if (!m_devices) {
    Release(m_manager);
    return false;
  }
  return true;
}

void CAgoraCameraManager::Close() {
  Release(m_devices);
  Release(m_manager);
}

std::int32_t CAgoraCameraManager::GetDeviceCount() { return m_manager ? Count(m_devices) : 0; }

bool CAgoraCameraManager::HasDevice(const std::wstring& id) { return m_manager && Has(m_devices, id); }

bool CAgoraCameraManager::GetDeviceInfo(std::int32_t index, std::wstring& name, std::wstring& id) {
  return m_manager && Info(m_devices, index, name, id);
}

std::wstring CAgoraCameraManager::GetCurrentDevice() {
  return Current(m_manager != nullptr, [this](char* id) { return m_manager->getDevice(id); });
}

bool CAgoraCameraManager::SetCurrentDevice(const std::wstring& id) {
  return Choose(m_manager != nullptr, id, [this](const char* utf8) { return m_manager->setDevice(utf8); });
}

bool CAgoraCameraManager::Refresh() {
  if (m_manager) {
    Release(m_devices);
    m_devices = m_manager->enumerateVideoDevices();
  }
  return m_devices != nullptr;
}

void CAgoraCameraManager::SetTesting(HWND window, bool on) {
  if (!m_manager) return;
  if (on && !m_testing) {
    // The preview runs through the shared engine object and not through m_manager, which serves
    // here just as the sign that the manager is open.
    CAgoraEngine::GetInstance()->LocalVideoPreview(window, true);
  } else if (!on && m_testing) {
    CAgoraEngine::GetInstance()->LocalVideoPreview(nullptr, false);
  }
  m_testing = on;
}

// ---- speakers ----

CAgoraPlayoutManager::~CAgoraPlayoutManager() { Close(); }

bool CAgoraPlayoutManager::Open(agora::rtc::IRtcEngine* engine) {
  Close();
  // Speakers and microphones share one kit interface; what separates them is the playback or
  // recording variant of each call. This object holds its own pointer and releases it itself.
  if (!Query(engine, agora::rtc::AGORA_IID_AUDIO_DEVICE_MANAGER, m_manager)) return false;
  m_devices = m_manager->enumeratePlaybackDevices();
  if (!m_devices) {
    Release(m_manager);
    return false;
  }
  return true;
}

void CAgoraPlayoutManager::Close() {
  Release(m_devices);
  Release(m_manager);
}

std::int32_t CAgoraPlayoutManager::GetVolume() {
  int volume = 0;
  // The kit's value is used when its call returns 0; a closed manager, a missing list or a failed
  // call all give 0.
  return (m_manager && m_devices && m_manager->getPlaybackDeviceVolume(&volume) == 0) ? volume : 0;
}

bool CAgoraPlayoutManager::SetVolume(std::int32_t volume) {
  return m_manager && m_devices && m_manager->setPlaybackDeviceVolume(volume) == 0;
}

std::int32_t CAgoraPlayoutManager::GetDeviceCount() { return m_manager ? Count(m_devices) : 0; }

bool CAgoraPlayoutManager::HasDevice(const std::wstring& id) { return m_manager && Has(m_devices, id); }

bool CAgoraPlayoutManager::GetDeviceInfo(std::int32_t index, std::wstring& name, std::wstring& id) {
  return m_manager && Info(m_devices, index, name, id);
}

std::wstring CAgoraPlayoutManager::GetCurrentDevice() {
  return Current(m_manager != nullptr, [this](char* id) { return m_manager->getPlaybackDevice(id); });
}

bool CAgoraPlayoutManager::SetCurrentDevice(const std::wstring& id) {
  return Choose(m_manager != nullptr, id, [this](const char* utf8) { return m_manager->setPlaybackDevice(utf8); });
}

bool CAgoraPlayoutManager::Refresh() {
  // While closed, m_devices is null as well, so the result is false without any kit call.
  if (m_manager) {
    Release(m_devices);
    m_devices = m_manager->enumeratePlaybackDevices();
  }
  return m_devices != nullptr;
}

void CAgoraPlayoutManager::SetTesting(std::int32_t, bool on) {
  if (!m_manager) return;
  if (on && !m_testing) {
    // The executable carries no sound resource: the test plays whatever
    // "test.wav" beside it holds.
    const std::string path = GetExeFolderA() + "test.wav";
    m_manager->startPlaybackDeviceTest(path.c_str());
  } else if (!on && m_testing) {
    // Reached when a test is on, so turning off an idle test makes no kit call.
    m_manager->stopPlaybackDeviceTest();
  }
  m_testing = on;
}

bool CAgoraPlayoutManager::SetMute(std::int32_t mute) {
  return m_manager && m_manager->setPlaybackDeviceMute(mute == 1) == 0;
}
