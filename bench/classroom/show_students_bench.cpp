// ShowStudents through the live program's own command handler, classroom
// model and UI logic (the classroom test harness's recording stand-ins around
// them), on the thread that pumps the UI: a class of 200 students against two
// commands to a class of 100 (a linear handler gives 1.0, a quadratic one 2.0),
// and against the 2 ms the UI thread can spare.
// Usage: korvel_bench_classroom [--repetitions N] [Google Benchmark flags]
#include <string>
#include <vector>

#include "../support/ratios.h"
#include "classroom/ClassRoomModel.h"
#include "signalling/MessageHandler.h"
#include "support/LogicHarness.h"
#include "ui/VideoSlotRegistry.h"

namespace {

using classroom_test::kOwnUid;
using classroom_test::kTeacherUid;

classroom_test::LogicHarness* g_harness = nullptr;

constexpr int kFirstUid = 20000;
constexpr int kFirstCam = 60000;

// Every student of a class of n (the own one first) is placed on the stage.
std::string ShowAll(int n) {
  static int next = 0;
  std::string positions;
  for (int i = 0; i < n; ++i) {
    const int uid = i == 0 ? kOwnUid : kFirstUid + i;
    if (!positions.empty()) positions += ',';
    positions += "{\"uid\":" + std::to_string(uid) + ",\"left\":0.1,\"top\":0.1,\"right\":0.2,\"bottom\":0.2}";
  }
  return "{\"msgID\":\"show" + std::to_string(++next) + "\",\"courseID\":\"10088\",\"UID\":" +
         std::to_string(kTeacherUid) + ",\"role\":1,\"cmdType\":\"ShowStudents\",\"cmdParam\":{\"mode\":1," +
         "\"posInfo\":{\"posArray\":[" + positions + "]}}}";
}

void UseClassOf(int n) {
  std::vector<StudentInfo> students;
  for (int i = 0; i < n; ++i) {
    const int uid = i == 0 ? kOwnUid : kFirstUid + i;
    students.push_back(StudentInfo{30000 + i, uid, L"Student with a name of some length " + std::to_wstring(i),
                                   kFirstCam + i, 40000 + i, 2});
  }
  CClassRoomModel& model = g_harness->model();
  model.SetStudentInfos(students);
  model.ApplyClassInfo();
  CVideoSlotRegistry::GetInstance().ResetForTesting();
  CVideoSlotRegistry::GetInstance().SetAreaRect(0, 0, 1600, 900);
}

// Feeds the command, then runs what it queued for the UI thread.
void Show(const std::string& text) {
  g_harness->center()->GetMessageHandler()->OnRecvMessage(text, {});
  g_harness->PumpUI();
  g_harness->log.Clear();
  g_harness->journal.Clear();
}

void ShowStudents(benchmark::State& state, int students, int commands) {
  UseClassOf(students);
  std::vector<std::string> texts;
  for (auto _ : state) {
    state.PauseTiming();
    texts.clear();
    for (int c = 0; c < commands; ++c) texts.push_back(ShowAll(students));
    state.ResumeTiming();
    for (const std::string& text : texts) Show(text);
  }
  state.counters["students"] = students;
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = bench::TakeRepetitions(&argc, argv);
  classroom_test::LogicHarness harness;
  harness.Enter();
  g_harness = &harness;
  benchmark::RegisterBenchmark("ShowStudents_200", ShowStudents, 200, 1)
      ->Repetitions(repetitions)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("two_ShowStudents_100", ShowStudents, 100, 2)
      ->Repetitions(repetitions)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  const int rc = bench::RunWithRatios(
      argc, argv,
      {{"ShowStudents_200", "two_ShowStudents_100", "linear in the class's size at 1.0 (quadratic: 2.0)"},
       {"ShowStudents_200", "", "goal 1.0 or less", 0.002}});
  g_harness = nullptr;
  return rc;
}
