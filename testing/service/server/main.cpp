// The local service for tests and the demo. Serves HTTP and HTTPS on loopback
// ports the system chooses and prints them in one line on standard output:
//   KORVEL-SERVICE http=<port> https=<port> ca=<CA certificate file> ws=<port> wss=<port> wshang=<port>
// (further fields go after ca=). It plays a lesson (--lesson, the default
// lesson of the tree when omitted), writes what it saw to a record file
// (--record) and the programs' service settings to a file (--settings).
// It ends when its standard input closes (its starter ended) or on SIGTERM.
#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "Certificates.h"
#include "HttpServer.h"
#include "Lesson.h"
#include "MediaHubServer.h"
#include "Record.h"
#include "Routes.h"
#include "SettingsFile.h"
#include "TeacherScript.h"
#include "WsSignalling.h"
#include "files/SafeFiles.h"
#include "mediahub/RtmHub.h"

namespace {

std::atomic<bool> g_signalled{false};

void OnSignal(int) { g_signalled.store(true); }

constexpr char kUsage[] =
    "usage: korvel_local_service --cert-dir DIR [--files DIR] [--no-https] [--lesson FILE]\n"
    "         [--record FILE] [--settings FILE] [--hub-socket PATH] [--teacher] [-h|--help]\n"
    "The local classroom service on loopback (testing/service/README.md). Prints one line when ready:\n"
    "  KORVEL-SERVICE http=<port> https=<port> ca=<file> ws=<port> wss=<port> wshang=<port> hub=<socket>\n"
    "and ends when its standard input closes or on SIGTERM.\n"
    "  --cert-dir DIR     where its test CA and certificate are made (needed with HTTPS)\n"
    "  --files DIR        files served under /files/\n"
    "  --no-https         plain HTTP only\n"
    "  --lesson FILE      the lesson to play (default: lessons/default/lesson.json)\n"
    "  --record FILE      the record of what it saw, one JSON object a line\n"
    "  --settings FILE    writes the programs' service settings for this run\n"
    "  --hub-socket PATH  where the media hub listens (default: a new private folder)\n"
    "  --teacher          plays the lesson's teacher script\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "korvel_local_service: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  files::OpenMissingStandardDescriptors();
  std::string certDir;
  service::ServiceOptions options;
  std::string lessonFile = KORVEL_DEFAULT_LESSON;
  std::string recordFile;
  std::string settingsPath;
  std::string hubSocket;
  bool https = true;
  bool playTeacher = false;
  static const option kOptions[] = {
      {"cert-dir", required_argument, nullptr, 'c'}, {"files", required_argument, nullptr, 'f'},
      {"no-https", no_argument, nullptr, 'n'},       {"lesson", required_argument, nullptr, 'l'},
      {"record", required_argument, nullptr, 'r'},   {"settings", required_argument, nullptr, 's'},
      {"hub-socket", required_argument, nullptr, 'u'}, {"teacher", no_argument, nullptr, 't'},
      {"help", no_argument, nullptr, 'h'},           {nullptr, 0, nullptr, 0}};
  for (int c; (c = getopt_long(argc, argv, "h", kOptions, nullptr)) != -1;) {
    switch (c) {
      case 'c': certDir = optarg; break;
      case 'f': options.filesDir = optarg; break;
      case 'n': https = false; break;
      case 'l': lessonFile = optarg; break;
      case 'r': recordFile = optarg; break;
      case 's': settingsPath = optarg; break;
      case 'u': hubSocket = optarg; break;
      case 't': playTeacher = true; break;
      case 'h': std::fputs(kUsage, stdout); return 0;
      default: return Usage();
    }
  }
  if (optind < argc) return Usage();
  if (https && certDir.empty()) return Usage();

  service::CertificateFiles certs;
  if (https) {
    std::string error;
    if (!service::EnsureCertificates(certDir, certs, error)) {
      std::fprintf(stderr, "korvel_local_service: %s\n", error.c_str());
      return 1;
    }
  }

  std::string error;
  service::Record record;
  if (!recordFile.empty() && !record.Open(recordFile, error)) return Fail(error);
  service::Lesson lesson;
  if (!lesson.Load(lessonFile, error)) return Fail(error);

  // Without a files folder, the lessons in the tree serve their shared files
  // (the reward animations, icons and sounds).
  if (options.filesDir.empty())
    options.filesDir = (std::filesystem::path(KORVEL_DEFAULT_LESSON).parent_path() / "files").string();

  service::Router router;
  service::RequestStats stats;
  service::AddStandardRoutes(router, stats, options);
  service::AddLogUploadRoutes(router);
  service::AddVersionCheckRoutes(router);
  service::AddUpdateRoutes(router);
  service::WsSignalling signalling;
  signalling.AddRoutes(router);
  const int wsHangPort = signalling.StartHangListener();
  service::HttpServer server(router, stats);
  server.SetWsSignalling(&signalling);
  if (!server.Start(certs.serverCert, certs.serverKey)) return Fail("cannot listen");

  // The lesson's placeholders name the endpoints: the listeners', and the
  // websocket endpoint's own addresses.
  service::LessonEndpoints endpoints = service::EndpointsOfListeners(server.HttpPort(), server.HttpsPort());
  endpoints.wsUrl = "ws://127.0.0.1:" + std::to_string(server.WsPort());
  if (server.WssPort() > 0) endpoints.wssUrl = "wss://localhost:" + std::to_string(server.WssPort());
  if (!lesson.Resolve(endpoints, error)) return Fail("lesson " + lessonFile + ": " + error);
  service::AddLessonRoutes(router, lesson, record);
  service::AddClientHomeRoutes(router, lesson);
  service::WsLessonSettings wsSettings;
  service::ApplyProofEnvironment(wsSettings);
  if (!service::ReadWsLessonSettings(lesson.Text(), wsSettings, error)) return Fail("lesson " + lessonFile + ": " + error);
  signalling.SetLesson(wsSettings, &record);
  service::TeacherScript teacher;
  if (playTeacher && !teacher.Load(lesson, wsSettings, server.WsPort(), &record, error)) return Fail(error);

  service::SettingsFile settings;
  const std::string webHost = "localhost:" + std::to_string(server.HttpsPort());
  settings.Set("service", "ops_host", webHost);
  settings.Set("service", "web_host", webHost);
  settings.Set("service", "ca_bundle", certs.caCert);
  settings.Set("signalling", "proof_multiplier", std::to_string(wsSettings.proofMultiplier));
  settings.Set("signalling", "proof_addend", std::to_string(wsSettings.proofAddend));
  settings.Set("signalling", "ws_ca_bundle", certs.caCert);
  // Further parts (media hub, websocket endpoint) start here with the lesson,
  // the record and the settings they add to.
  mediahub::RtcChannelConfig rtcChannel;
  if (!service::ReadRtcChannelConfig(lesson.Section("rtc"), lesson.Section("teacher"), rtcChannel, error)) {
    return Fail("lesson " + lessonFile + ": " + error);
  }
  service::MediaHubServer mediaHub(record);
  mediaHub.SetEventHook([&teacher](const mediahub::Message& event) { teacher.OnHubEvent(event); });
  if (!teacher.OverRtm()) signalling.SetStudentCloseHook([&teacher] { teacher.OnStudentClose(); });
  teacher.Attach(&signalling, mediaHub.Rtc(), &mediaHub.Hub());
  // The hub's messaging side, with the lesson's App ID and accounts.
  auto rtmSide = std::make_unique<mediahub::RtmHubSide>(mediaHub.Hub());
  rtmSide->Configure(wsSettings.rtmAppId, wsSettings.rtmAccounts);
  mediaHub.Hub().AddSide("rtm.", std::move(rtmSide));
  if (!mediaHub.Start(rtcChannel, hubSocket, error)) return Fail(error);
  settings.Set("service", "media_hub", mediaHub.SocketPath());

  if (!settingsPath.empty() && !settings.Write(settingsPath, error)) return Fail(error);
  cJSON* ready = cJSON_CreateObject();
  cJSON_AddNumberToObject(ready, "wallStartMs", double(record.StartWallMs()));
  record.Write("ready", ready);
  // No SA_RESTART: a signal interrupts the wait of whichever thread gets it.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  // An interrupt its starter chose to ignore stays ignored: the demo ends
  // the live program on Ctrl-C before it lets the service go.
  struct sigaction previous {};
  sigaction(SIGINT, nullptr, &previous);
  if (previous.sa_handler != SIG_IGN) sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::printf("KORVEL-SERVICE http=%d https=%d ca=%s ws=%d wss=%d wshang=%d hub=%s\n", server.HttpPort(),
              server.HttpsPort(), certs.caCert.c_str(), server.WsPort(), server.WssPort(), wsHangPort,
              mediaHub.SocketPath().c_str());
  std::fflush(stdout);

  // The starter holds our standard input open; when it ends, so do we.
  std::thread watcher([&server] {
    char c;
    while (true) {
      ssize_t n = read(0, &c, 1);
      if (n > 0 || (n < 0 && errno == EINTR && !g_signalled.load())) continue;
      break;
    }
    server.Stop();
  });
  watcher.detach();

  teacher.Start();
  server.Run(&g_signalled);
  teacher.Stop();
  server.Shutdown();
  mediaHub.Stop();
  return 0;
}
