// The classroom's web API replies: every reply parser and the response log's
// masking on any text. Properties: nothing crashes, a failing parse leaves no
// query flag of its own behind, and the masked log never holds a secret value
// the reply carried under a secret key.
#include <cjson/cJSON.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "classroom/ClassRoomModel.h"
#include "classroom/ReplyParsers.h"
#include "classroom/WebRequest.h"
#include "rewards/RewardDataManager.h"
#include "support/FuzzSupport.h"

namespace {

// Texts under secret keys anywhere in the reply, long enough to be telling.
void CollectSecrets(const cJSON* item, std::vector<std::string>& out) {
  for (; item; item = item->next) {
    if (item->string && cJSON_IsString(item) && item->valuestring && std::strlen(item->valuestring) >= 8) {
      for (const char* key : {"appId", "camToken", "highCamToken", "signToken", "mobile"}) {
        if (std::string(item->string) == key) out.push_back(item->valuestring);
      }
    }
    CollectSecrets(item->child, out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CClassRoomModel model;
  CRewardDataManager rewards;
  model.SetLiveMode(3);

  if (!webreply::ParseLiveMode(text, model)) FUZZ_CHECK(model.GetLiveMode() == 3 || model.GetLiveMode() == 0);
  FUZZ_CHECK(model.GetQueryFlags() == 0);
  webreply::ParseClassroomInfo(text, model);
  const bool students = webreply::ParseLessonStudents(text, model);
  FUZZ_CHECK(!students || model.HasQueryFlags(kQueryTeacherInfo | kQueryStudentInfo));
  model.ApplyClassInfo();
  webreply::ParseRewardAnimations(text, &rewards, model);
  FUZZ_CHECK(model.HasQueryFlags(kQueryRewardList));
  LoginUserInfo user;
  webreply::ParseLoginUser(text, user);
  webreply::ParseWebCast(text, model);
  webreply::ParseZegoUrl(text, model);
  std::vector<std::int32_t> uids;
  if (!webreply::ParseStudentStars(text, &model, uids)) FUZZ_CHECK(uids.empty());
  model.RefreshClassInfo();

  const std::string masked = MaskReplyForLog(text);
  if (cJSON* root = cJSON_ParseWithLength(text.data(), text.size())) {
    std::vector<std::string> secrets;
    CollectSecrets(root, secrets);
    cJSON_Delete(root);
    for (const std::string& secret : secrets) {
      // A secret may also stand elsewhere in the reply as a plain value.
      if (text.find(secret) == text.rfind(secret)) FUZZ_CHECK(masked.find(secret) == std::string::npos);
    }
  }
  return 0;
}
