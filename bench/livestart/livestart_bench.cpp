// The live program's start, each figure beside its anchor in one run:
//  1. the websocket library's context as the signalling makes it: with only
//     the CA file it is given, against the same context that also loads the
//     system's whole CA store (what every start paid before);
//     and the signalling's websocket factory as the UI thread makes it (the
//     context now waits for the first connect, on the service thread),
//     against the context with the system's store it made before;
//  2. KorvelLive on the default lesson of the local service: from its start
//     to "RTC join:  Success" in its log, against the 150 ms it should take.
// The machine's load is printed first: the figures mean little without it.
// Usage: korvel_bench_livestart [--runs N] [--pairs N]
#include <libwebsockets.h>
#include <signal.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/WinHelper.h"
#include "service/LocalService.h"
#include "signalling/LWSWebsocketSignalling.h"
#include "signalling/SignallingSettings.h"
#include "support/LiveProcess.h"
#include "support/paired_runs.h"

namespace {

constexpr double kTargetMs = 150.0;
constexpr char kCookie[] = "SESSION=placeholder-not-a-credential";

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One context made and ended, as the signalling makes it (client only, the
// global TLS start), with or without the system's store.
bool MakeContext(const std::string& caFile, bool systemStoreToo) {
  lws_protocols protocols[] = {{"", [](lws*, lws_callback_reasons, void*, void*, size_t) { return 0; }, 0, 4096, 0,
                                nullptr, 0},
                               {nullptr, nullptr, 0, 0, 0, nullptr, 0}};
  lws_context_creation_info info;
  std::memset(&info, 0, sizeof info);
  info.port = CONTEXT_PORT_NO_LISTEN;
  info.protocols = protocols;
  info.gid = -1;
  info.uid = -1;
  info.client_ssl_ca_filepath = caFile.c_str();
  info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
  if (!systemStoreToo) info.options |= LWS_SERVER_OPTION_DISABLE_OS_CA_CERTS;
  lws_context* context = lws_create_context(&info);
  if (!context) return false;
  lws_context_destroy(context);
  return true;
}

// Milliseconds since 1970 of a log line's local time prefix, or -1.
double LineTimeMs(const std::string& line) {
  tm t{};
  int ms = 0;
  if (std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                  &t.tm_sec, &ms) != 7) {
    return -1;
  }
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  t.tm_isdst = -1;
  return double(std::mktime(&t)) * 1000.0 + ms;
}

struct StartRun {
  double joinMs = -1;  // start to "RTC join:  Success"
};

StartRun RunOnce(service::LocalService& svc) {
  const std::vector<std::string> environment = {
      "KORVEL_WEB_HOST=" + svc.HttpsHost(), "KORVEL_OPS_HOST=" + svc.HttpsHost(),
      "KORVEL_CA_BUNDLE=" + svc.caFile(),   "KORVEL_WS_CA_BUNDLE=" + svc.caFile(),
      "KORVEL_MEDIA_HUB=" + svc.hubSocket(),
  };
  const std::string line =
      "fileVersion=2.0.0.5,identity=3,lessonID=10088,logFilePrefix=bench_,loginCookies=stdin,lsStartTime=1700000000,"
      "osBit=64,osName=Win10,regMacAddr=1-2-3-4-5-6,startType=mainstartup,";
  const auto wall = std::chrono::system_clock::now();
  const double startMs =
      std::chrono::duration<double, std::milli>(wall.time_since_epoch()).count();
  const pid_t pid = e2e::Start(line, ScrambleHexString(kCookie) + "\n", e2e::Standard::Piped, environment);
  StartRun run;
  if (pid <= 0) return run;
  e2e::ChildGuard guard{pid};
  std::vector<std::string> log;
  for (int waited = 0; waited < 60000; waited += 20) {
    log = e2e::ReadLog(pid);
    if (e2e::IndexOf(log, "RTC join:  Success") >= 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const int join = e2e::IndexOf(log, "RTC join:  Success");
  if (join >= 0) run.joinMs = LineTimeMs(log[size_t(join)]) - startMs;
  kill(pid, SIGTERM);
  if (e2e::WaitAtMost(pid, 30000) >= 0) guard.pid = -1;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5, pairs = 9;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--pairs") && i + 1 < argc) pairs = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: korvel_bench_livestart [--runs N] [--pairs N]\n");
      return 2;
    }
  }
  setenv("KORVEL_PRIVATE_DESKTOP", "1", 1);
  {
    std::ifstream load("/proc/loadavg");
    std::string text;
    std::getline(load, text);
    std::printf("load (1, 5, 15 min): %s; %u cores\n", text.c_str(), std::thread::hardware_concurrency());
  }
  lws_set_log_level(LLL_ERR, nullptr);

  service::LocalServiceOptions options;
  options.lessonFile = std::string(KORVEL_SOURCE_DIR) + "/testing/service/lessons/default/lesson.json";
  options.playTeacher = true;
  service::LocalService svc(options);
  if (!svc.ok()) {
    std::fprintf(stderr, "the local service did not start: %s\n", svc.error().c_str());
    return 1;
  }

  std::printf("1. the websocket context: the given CA file only vs. the system's store too\n");
  const double contextRatio = bench::RunPairs(
      pairs, "CA file only", [&] { return bench::SecondsOf([&] { return MakeContext(svc.caFile(), false); }); },
      "system store too", [&] { return bench::SecondsOf([&] { return MakeContext(svc.caFile(), true); }); });
  std::printf("   median ratio %.3f\n", contextRatio);
  KRV::CSignallingSettings::Instance().SetWsCaBundle(svc.caFile());
  const double factoryRatio = bench::RunPairs(
      pairs, "websocket factory",
      [&] {
        return bench::SecondsOf([] {
          CLWSWebsocketRtmHanderFactory factory;
          return factory.GetType() == 1;
        });
      },
      "context with the system store", [&] { return bench::SecondsOf([&] { return MakeContext(svc.caFile(), true); }); });
  std::printf("   median ratio %.3f (the factory's time on the UI thread now, against what it made there before)\n",
              factoryRatio);

  std::printf("2. KorvelLive on the default lesson: start to \"RTC join:  Success\" vs. %.0f ms\n", kTargetMs);
  std::vector<double> joins;
  for (int r = 0; r < runs; ++r) {
    const StartRun run = RunOnce(svc);
    if (run.joinMs < 0) {
      std::fprintf(stderr, "run %d: no RTC join within 60 s\n", r + 1);
      return 1;
    }
    joins.push_back(run.joinMs);
    std::printf("  run %d: %.0f ms to the RTC join (ratio %.2f)\n", r + 1, run.joinMs, run.joinMs / kTargetMs);
  }
  const double median = Median(joins);
  std::printf("   median %.0f ms, ratio %.2f against %.0f ms\n", median, median / kTargetMs, kTargetMs);
  return 0;
}
