// The local service for tests and the demo. Serves HTTP and HTTPS on loopback
// ports the system chooses and prints them in one line on standard output:
//   KORVEL-SERVICE http=<port> https=<port> ca=<CA certificate file>
// It ends when its standard input closes (its starter ended) or on SIGTERM.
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
#include "Routes.h"

namespace {

std::atomic<bool> g_signalled{false};

void OnSignal(int) { g_signalled.store(true); }

int Usage() {
  std::fprintf(stderr, "usage: korvel_local_service --cert-dir DIR [--files DIR] [--no-https]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string certDir;
  service::ServiceOptions options;
  bool https = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--cert-dir" && i + 1 < argc) certDir = argv[++i];
    else if (a == "--files" && i + 1 < argc) options.filesDir = argv[++i];
    else if (a == "--no-https") https = false;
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

  service::Router router;
  service::RequestStats stats;
  service::AddStandardRoutes(router, stats, options);
  service::HttpServer server(router, stats);
  if (!server.Start(certs.serverCert, certs.serverKey)) {
    std::fprintf(stderr, "korvel_local_service: cannot listen\n");
    return 1;
  }
  // No SA_RESTART: a signal interrupts the wait of whichever thread gets it.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::printf("KORVEL-SERVICE http=%d https=%d ca=%s\n", server.HttpPort(), server.HttpsPort(), certs.caCert.c_str());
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

  server.Run(&g_signalled);
  server.Shutdown();
  return 0;
}
