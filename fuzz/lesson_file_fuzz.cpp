// The local service's lesson file: reading, placeholders and the answers per
// path on any text. Properties: nothing crashes, and a lesson that loads
// answers every request with a status in range.
#include <cstdint>
#include <string>

#include "Lesson.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  service::Lesson lesson;
  std::string error;
  if (!lesson.Parse(text, fuzz::ScratchFolder(), error)) return 0;
  if (!lesson.Resolve(service::EndpointsOfListeners(8080, 8443), error)) return 0;
  lesson.Text();
  lesson.SectionText("rtc");
  lesson.PathOf("teacher.jsonl");
  for (const char* path : {"/wx-live/getLiveMode.json", "/wx-live/getClassroomInfo.json", "/wx-live/a.json"}) {
    for (int i = 0; i < 3; ++i) {
      service::Request request;
      request.method = "GET";
      request.path = path;
      request.https = true;
      request.headers.emplace_back("cookie", lesson.Cookie());
      const service::Reply reply = lesson.Answer(request);
      FUZZ_CHECK(reply.status >= 100 && reply.status <= 599);
    }
  }
  return 0;
}
