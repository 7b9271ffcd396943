/*
 * Runs the local service as a child process for as long as the object lives and builds URLs on the
 * ports it reports. The constructor spawns the program with pipes as its standard input and
 * output, then blocks until the first output line, from which it takes the ports, the CA file and
 * the hub socket. The write end of the input pipe stays open in stdinFd_, because closing it is
 * what tells the child to end; the destructor does that and reaps the child. A failed start leaves
 * its reason in error_ and throws nothing.
 */
#include "service/LocalService.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

extern char** environ;

namespace service {

std::string LocalService::CertificateFolder() { return KORVEL_SERVICE_CERT_DIR; }
std::string LocalService::ProgramPath() { return KORVEL_LOCAL_SERVICE_PATH; }
std::string LocalService::DefaultLessonFile() { return KORVEL_DEFAULT_LESSON; }

LocalService::LocalService(const LocalServiceOptions& options) {
  int in[2], out[2];
  // Close-on-exec keeps the original pipe ends out of the child. If it inherited in[1], it would
  // hold its own input open and never see the end of it.
  if (pipe2(in, O_CLOEXEC) != 0) {
    error_ = "pipe";
    return;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    error_ = "pipe";
    return;
  }
  std::vector<std::string> args = {ProgramPath(), "--cert-dir", CertificateFolder()};
  const std::pair<const char*, const std::string*> optional[] = {{"--files", &options.filesDir},
                                                                  {"--lesson", &options.lessonFile},
                                                                  {"--record", &options.recordFile},
                                                                  {"--settings", &options.settingsFile}};
  for (const auto& [flag, value] : optional) {
    if (value->empty()) continue;
    args.push_back(flag);
    args.push_back(*value);
  }
  if (options.playTeacher) args.push_back("--teacher");
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must not grow or change from here until
  // the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies now. If out[1] stayed open here, the read below would never see
  // end of output when the child dies early.
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    error_ = "cannot start " + ProgramPath();
    return;
  }
  // Stored before the ready line is judged, so the destructor also reaps a child whose start
  // failed.
  pid_ = pid;
  stdinFd_ = in[1];

  // The first line tells the ports; end of output means the start failed.
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  char ca[4096] = {0};
  if (std::sscanf(line.c_str(), "KORVEL-SERVICE http=%d https=%d ca=%4095s", &httpPort_, &httpsPort_, ca) == 3) {
    caFile_ = ca;
    if (const char* ws = std::strstr(line.c_str(), " ws=")) {
      std::sscanf(ws, " ws=%d wss=%d wshang=%d", &wsPort_, &wssPort_, &wsHangPort_);
    }
    const size_t hub = line.find(" hub=");
    // 5 is the length of " hub=". When nothing follows the socket path, find gives npos and the
    // oversized length makes substr take the rest of the line.
    if (hub != std::string::npos) hubSocket_ = line.substr(hub + 5, line.find(' ', hub + 5) - (hub + 5));
  } else {
    error_ = "service did not start: " + line;
    // The scan may have stored this port before it failed at a later field.
    httpsPort_ = 0;
  }
}

LocalService::~LocalService() {
  // Closing its input ends the service; SIGTERM covers one that is stuck.
  if (stdinFd_ >= 0) close(stdinFd_);
  if (pid_ > 0) {
    int status = 0;
    // Polls for up to 500 * 10 ms, about 5 seconds, before it resorts to the signal.
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) return;
      usleep(10 * 1000);
    }
    kill(pid_, SIGTERM);
    waitpid(pid_, &status, 0);
  }
}

std::string LocalService::HttpsHost(const std::string& host) const { return host + ":" + std::to_string(httpsPort_); }
std::string LocalService::HttpHost(const std::string& host) const { return host + ":" + std::to_string(httpPort_); }
std::string LocalService::HttpsUrl(const std::string& path, const std::string& host) const {
  return "https://" + HttpsHost(host) + path;
}
std::string LocalService::HttpUrl(const std::string& path, const std::string& host) const {
  return "http://" + HttpHost(host) + path;
}

std::string LocalService::WsUrl(const std::string& path, const std::string& host) const {
  return "ws://" + host + ":" + std::to_string(wsPort_) + path;
}
std::string LocalService::WssUrl(const std::string& path, const std::string& host) const {
  return "wss://" + host + ":" + std::to_string(wssPort_) + path;
}

// Encodes byte by byte: a space becomes %20, and a slash becomes %2F, so this suits single values
// and not whole paths. The unsigned char keeps bytes above 127 valid for isalnum and as an index
// into hex.
std::string UrlEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace service
