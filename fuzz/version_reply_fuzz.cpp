// The version check's reply from the operations host: any bytes, against a
// file version taken from the input's front. Properties: nothing crashes, an
// offer is only read from a text within the bound, and its mode says an
// update only when it has one.
#include <cstdint>
#include <string>

#include "client/LoginLogic.h"
#include "common/Convert.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader reader(data, size);
  const std::wstring fileVersion = Utf8StringToWide(reader.Until('\n'));
  const std::string reply = reader.Rest();
  KorvelClient::VersionUpdateInfo offer;
  const KorvelClient::VersionReplyResult result = KorvelClient::ReadVersionReply(reply, fileVersion, offer);
  if (result != KorvelClient::VersionReplyResult::kStored) {
    FUZZ_CHECK(offer.hasUpdate == 0 && offer.mode == 0 && offer.versionName.empty());
    return 0;
  }
  FUZZ_CHECK(reply.size() <= KorvelClient::kMaxVersionReplyBytes);
  FUZZ_CHECK(offer.hasUpdate == 0 || offer.hasUpdate == 1);
  FUZZ_CHECK(offer.mode >= 0 && offer.mode <= 2);
  FUZZ_CHECK(offer.mode == 0 || offer.hasUpdate == 1);
  return 0;
}
