// The log upload's reply from the service: any bytes. Properties: nothing
// crashes, and a reply said to be a success is JSON whose "code" is the
// number 0 or a text.
#include <cjson/cJSON.h>

#include <cstdint>
#include <string>

#include "common/LogUpload.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  if (!IsLogUploadReplySuccess(reply)) return 0;
  cJSON* root = cJSON_Parse(reply.c_str());
  FUZZ_CHECK(root != nullptr);
  const cJSON* code = cJSON_GetObjectItem(root, "code");
  FUZZ_CHECK(cJSON_IsString(code) || (cJSON_IsNumber(code) && code->valuedouble == 0));
  cJSON_Delete(root);
  return 0;
}
