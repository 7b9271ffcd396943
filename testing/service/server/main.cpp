// The local service for tests and the demo. Serves HTTP and HTTPS on loopback
// ports the system chooses and prints them in one line on standard output:
//   KORVEL-SERVICE http=<port> https=<port> ca=<CA certificate file> ws=<port> wss=<port> wshang=<port>
// (further fields go after ca=). It plays a lesson (--lesson, the default
// lesson of the tree when omitted), writes what it saw to a record file
// (--record) and the programs' service settings to a file (--settings).
// It ends when its standard input closes (its starter ended) or on SIGTERM.
#include <filesystem>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

int Usage() {
  std::fprintf(stderr,
               "usage: korvel_local_service --cert-dir DIR [--files DIR] [--no-https] [--lesson FILE]"
               " [--record FILE] [--settings FILE] [--hub-socket PATH] [--teacher]\n");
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
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--cert-dir" && i + 1 < argc) certDir = argv[++i];
    else if (a == "--files" && i + 1 < argc) options.filesDir = argv[++i];
    else if (a == "--no-https") https = false;
    else if (a == "--lesson" && i + 1 < argc) lessonFile = argv[++i];
    else if (a == "--record" && i + 1 < argc) recordFile = argv[++i];
    else if (a == "--settings" && i + 1 < argc) settingsPath = argv[++i];
    else if (a == "--hub-socket" && i + 1 < argc) hubSocket = argv[++i];
    else if (a == "--teacher") playTeacher = true;
    else return Usage();
  }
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
  record.Write("ready");
  // No SA_RESTART: a signal interrupts the wait of whichever thread gets it.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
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
