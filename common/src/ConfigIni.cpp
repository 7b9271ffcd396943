/*
 * Keeps a handful of user settings as a flat JSON object in text form. Parse lays the members it
 * finds over the current values, so a missing key leaves its field as it was, and Serialise writes
 * the fields back under the same keys. Both reach the key texts through m_keys by index. Nothing
 * here opens a file or takes a lock; the caller moves the text and keeps threads apart.
 */
#include "common/ConfigIni.h"

#include <cjson/cJSON.h>

#include <climits>

namespace {

// A member's integer value: true is 1, a number its integer part (clamped),
// anything else 0.
int IntegerValue(const cJSON* item) {
  if (cJSON_IsTrue(item)) return 1;
  if (!cJSON_IsNumber(item)) return 0;
  const double value = item->valuedouble;
  // Clamped before the cast, because converting a double outside int's range is undefined.
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

// A missing key keeps the flag, but a present one that is not 1 clears it: true, 1 and 1.9 set it,
// while 2, null and the text "true" clear it.
void ReadFlag(const cJSON* root, const char* key, bool& value) {
  if (const cJSON* item = cJSON_GetObjectItem(root, key)) value = IntegerValue(item) == 1;
}

void ReadText(const cJSON* root, const char* key, std::string& value) {
  const cJSON* item = cJSON_GetObjectItem(root, key);
  if (cJSON_IsString(item) && item->valuestring) value = item->valuestring;
}

}  // namespace

std::shared_ptr<CConfigIni> CConfigIni::GetInstance() {
  static const std::shared_ptr<CConfigIni> instance = std::make_shared<CConfigIni>();
  return instance;
}

// The order matters: the k... indices select from this array, so moving a text changes which JSON
// member a field is read from and written to.
CConfigIni::CConfigIni()
    : m_keys{"ver",      "hardAccelerate", "webglCompatible", "clearCacheNextStart", "MFVideoCaptureEnable", "cameraId",
             "micphoneId", "micphoneVolume", "deviceChecked",   "eyeCareModeState",    "eyeCareModeUsed"} {}

CConfigIni::~CConfigIni() = default;

// Null or malformed text returns false before any field changes. Well-formed JSON that is not an
// object, such as 5, returns true and changes nothing.
bool CConfigIni::Parse(const char* text) {
  if (!text) return false;
  cJSON* root = cJSON_Parse(text);
  if (!root) return false;
  cJSON_GetObjectItem(root, m_keys[kVer]);  // looked up, value not used
  ReadFlag(root, m_keys[kHardAccelerate], m_hardAccelerate);
  ReadFlag(root, m_keys[kWebglCompatible], m_webglCompatible);
  ReadFlag(root, m_keys[kClearCacheNextStart], m_clearCacheNextStart);
  ReadFlag(root, m_keys[kMFVideoCaptureEnable], m_MFVideoCaptureEnable);
  ReadFlag(root, m_keys[kDeviceChecked], m_deviceChecked);
  ReadFlag(root, m_keys[kEyeCareModeUsed], m_eyeCareModeUsed);
  ReadFlag(root, m_keys[kEyeCareModeState], m_eyeCareModeState);
  ReadText(root, m_keys[kCameraId], m_cameraId);
  ReadText(root, m_keys[kMicphoneId], m_micphoneId);
  // A negative volume keeps the old one; a text such as "80" counts as 0 and does replace it.
  if (const cJSON* item = cJSON_GetObjectItem(root, m_keys[kMicphoneVolume])) {
    const int volume = IntegerValue(item);
    if (volume >= 0) m_micphoneVolume = volume;
  }
  cJSON_Delete(root);
  return true;
}

bool CConfigIni::Serialise(std::string& text) {
  cJSON* root = cJSON_CreateObject();
  if (!root) return false;
  cJSON_AddStringToObject(root, m_keys[kVer], "1.0");
  cJSON_AddBoolToObject(root, m_keys[kHardAccelerate], m_hardAccelerate);
  cJSON_AddBoolToObject(root, m_keys[kWebglCompatible], m_webglCompatible);
  cJSON_AddBoolToObject(root, m_keys[kClearCacheNextStart], m_clearCacheNextStart);
  cJSON_AddBoolToObject(root, m_keys[kMFVideoCaptureEnable], m_MFVideoCaptureEnable);
  cJSON_AddStringToObject(root, m_keys[kCameraId], m_cameraId.c_str());
  cJSON_AddStringToObject(root, m_keys[kMicphoneId], m_micphoneId.c_str());
  cJSON_AddNumberToObject(root, m_keys[kMicphoneVolume], m_micphoneVolume);
  // These three flags go out as 1 or 0 and the others as JSON booleans; ReadFlag accepts both.
  cJSON_AddNumberToObject(root, m_keys[kDeviceChecked], m_deviceChecked ? 1 : 0);
  cJSON_AddNumberToObject(root, m_keys[kEyeCareModeState], m_eyeCareModeState ? 1 : 0);
  cJSON_AddNumberToObject(root, m_keys[kEyeCareModeUsed], m_eyeCareModeUsed ? 1 : 0);
  // The printed text is a separate allocation that outlives the tree; it came from cJSON's
  // allocator, so cJSON_free must release it.
  char* printed = cJSON_PrintUnformatted(root);
  cJSON_Delete(root);
  if (!printed) return false;
  text = printed;
  cJSON_free(printed);
  return !text.empty();
}
