// The inbound classroom commands: the receive filter (msgID, lesson, sender)
// and every handler, over the command services' fakes. The first byte picks
// the transport and sender, the rest is the command text. Properties: nothing
// crashes; a long msgID is never kept; a classmate on the messaging transport
// changes nothing of the teacher's, the class's, the own student's or another
// classmate's; the outbound queue keeps its bound.
#include <cjson/cJSON.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "signalling/MessageHandler.h"
#include "support/FakeCommandServices.h"
#include "support/FuzzSupport.h"

namespace {

// Own student 1101, classmates 1102 (account "1302") and 1103, teacher 2001
// (account "4001").
struct Classroom {
  Classroom() {
    services->model.ownUid = 1101;
    services->model.Add(1101, 3101)->account = "1301";
    services->model.Add(1102, 3102)->account = "1302";
    services->model.Add(1103, 3103)->account = "1303";
  }
  std::shared_ptr<cmdtest::FakeServices> services = std::make_shared<cmdtest::FakeServices>();
};

CommandSender SenderOf(std::uint8_t pick) {
  switch (pick % 5) {
    case 0: return CommandSender{1, ""};      // the websocket: the envelope's UID is vouched for
    case 1: return CommandSender{0, "4001"};  // the teacher's account
    case 2: return CommandSender{0, "1302"};  // a classmate's account
    case 3: return CommandSender{0, ""};
    default: return CommandSender{};  // an unknown transport
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ScratchFolder();
  fuzz::Reader reader(data, size);
  const std::uint8_t pick = reader.Byte();
  const CommandSender sender = SenderOf(pick);
  const std::string text = reader.Rest();

  Classroom room;
  cmdtest::FakeServices& s = *room.services;
  {
    CMessageHandler handler(room.services);
    handler.SetFixedMsgIdForTesting("0123ABCD-0000-1111-2222-333344445555");
    handler.OnRecvMessage(text, sender);
    // The same text again is a duplicate or dropped as before.
    handler.OnRecvMessage(text, sender);
    FUZZ_CHECK(handler.HandledCountForTesting() <= 1);
    FUZZ_CHECK(handler.QueuedCountForTesting() <= CMessageHandler::kMaxQueued);
    if (cJSON* root = cJSON_Parse(text.c_str())) {
      const cJSON* id = cJSON_GetObjectItem(root, "msgID");
      if (cJSON_IsString(id) && id->valuestring && std::strlen(id->valuestring) > CMessageHandler::kMaxMsgIdBytes) {
        FUZZ_CHECK(handler.HandledCountForTesting() == 0);
      }
      cJSON_Delete(root);
    }
  }
  if (sender.signalType == 0 && sender.account == "1302") {
    FUZZ_CHECK(!s.model.classStarted);
    FUZZ_CHECK(s.model.teacher.cameraState == kDeviceOff && s.model.teacher.micState == kDeviceOff);
    FUZZ_CHECK(s.model.teacher.highMeter == -1 && s.model.teacher.sharing == -1 && s.model.teacher.onCentral == -1);
    FUZZ_CHECK(s.model.Student(1101)->micAllowed == -1 && s.model.Student(1101)->cameraAllowed == -1);
    const cmdtest::FakeStudent& other = *s.model.Student(1103);
    FUZZ_CHECK(other.cameraState == kDeviceOff && other.micState == kDeviceOff && !other.hand &&
               other.platform == kPlatformNone);
    FUZZ_CHECK(s.model.layoutMode == -1 && s.model.placement == -1);
    FUZZ_CHECK(s.rtc.calls.empty());
    for (const std::string& call : s.ui.calls) {
      // A classmate may only speak for itself: its own states, hand and login.
      const bool own = call == "Cmd:88:1102" || call == "Cmd:89:1102" || call == "Cmd:92:1102" || call == "Cmd:95:1102";
      FUZZ_CHECK(own);
    }
  }
  if (sender.signalType == -1 || (sender.signalType == 0 && sender.account.empty())) {
    // Nobody proven: nothing a sender must be proven for happens.
    FUZZ_CHECK(!s.model.classStarted && s.rtc.calls.empty() && s.ui.calls.empty());
    FUZZ_CHECK(s.model.teacher.cameraState == kDeviceOff && s.model.Student(1102)->cameraState == kDeviceOff);
  }
  return 0;
}
