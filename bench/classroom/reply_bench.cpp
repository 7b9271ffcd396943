// A web reply handled as the live program handles it, log line included: the
// dispatcher's masked log and the lesson-students parser filling a classroom
// model, for a reply of 200 students, against a bare cJSON parse of the same
// text. Goal: 2.0 or less.
//
// Each run is short (20 ms) and there are many (61 of each, interleaved): on
// a busy machine a few long runs each met their own share of the load, and
// the ratio of their medians swung from 1.3 to 2.1 between runs of the
// program.
// Usage: korvel_bench_replies [--repetitions N] [Google Benchmark flags]
#include <cjson/cJSON.h>

#include <string>

#include "../support/ratios.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/ReplyParsers.h"
#include "classroom/WebRequest.h"

namespace {

std::string LessonStudentsReply(int students) {
  std::string reply =
      R"({"code":0,"msg":"","data":{"teacherRoomVo":{"teacherId":1,"teacherUid":2001,"teacherName":"Teacher",)"
      R"("teacherCamId":3001,"teacherHighCamId":3002,"teacherSignId":4001},"studentRoomVos":[)";
  for (int i = 0; i < students; ++i) {
    if (i) reply += ',';
    const std::string n = std::to_string(i);
    reply += R"({"studentId":)" + std::to_string(30000 + i) + R"(,"studentUid":)" + std::to_string(20000 + i) +
             R"(,"studentName":"Student with a name of some length )" + n + R"(","studentCamId":)" +
             std::to_string(60000 + i) + R"(,"studentSignId":)" + std::to_string(40000 + i) +
             R"(,"studentClassStatus":2,"mobile":"1380000)" + n + R"(","avatar":"https://img.example/a/)" + n +
             R"(.png"})";
  }
  return reply + "]}}";
}

const std::string& Reply() {
  static const std::string reply = LessonStudentsReply(200);
  return reply;
}

void BareParse(benchmark::State& state) {
  for (auto _ : state) {
    cJSON* root = cJSON_ParseWithLength(Reply().data(), Reply().size());
    if (!root) state.SkipWithError("the reply does not parse");
    cJSON_Delete(root);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Reply().size()));
}

void HandledReply(benchmark::State& state) {
  CClassRoomModel model;
  bool ok = true;
  UploadReplyCallback parse = [&](long, const std::string&, const std::string&, const std::string& text, void*) {
    ok = webreply::ParseLessonStudents(text, model);
  };
  for (auto _ : state) {
    CWebResponseDispatcher::DispatchUploadReply(parse, 3, "https://h", "/wx-live/getLessonStudent.json", &Reply(),
                                                nullptr);
    if (!ok) state.SkipWithError("the parser refused the reply");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Reply().size()));
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = bench::TakeRepetitions(&argc, argv, 61);
  std::printf("a lesson-students reply of 200 students, %zu bytes\n", Reply().size());
  benchmark::RegisterBenchmark("handled_reply", HandledReply)
      ->Repetitions(repetitions)
      ->MinTime(0.02)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("bare_cJSON_parse", BareParse)
      ->Repetitions(repetitions)
      ->MinTime(0.02)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  return bench::RunWithRatios(argc, argv,
                              {{"handled_reply", "bare_cJSON_parse", "log included; goal 2.0 or less"}});
}
