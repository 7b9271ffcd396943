// Starts the local service program for one test (or the demo) and stops it
// again. The service picks its own loopback ports and makes its test CA in the
// build folder; it also ends by itself when this process ends.
#pragma once

#include <string>
#include <sys/types.h>

namespace service {

struct LocalServiceOptions {
  std::string filesDir;      // served under /files/
  std::string lessonFile;    // the lesson to play; empty: the default lesson of the tree
  std::string recordFile;    // where the service records what it saw; empty: nowhere
  std::string settingsFile;  // where it writes the programs' service settings; empty: nowhere
  bool playTeacher = false;  // the lesson's teacher script plays against the websocket endpoint
};

// Owned by the thread that created it.
class LocalService {
 public:
  explicit LocalService(const LocalServiceOptions& options = {});
  ~LocalService();
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  bool ok() const { return pid_ > 0 && httpsPort_ > 0; }
  const std::string& error() const { return error_; }
  int httpPort() const { return httpPort_; }
  int httpsPort() const { return httpsPort_; }
  // The CA certificate that signed the service's certificate.
  const std::string& caFile() const { return caFile_; }
  // Websocket signalling: plain, TLS, and a listener that never answers.
  int wsPort() const { return wsPort_; }
  int wssPort() const { return wssPort_; }
  int wsHangPort() const { return wsHangPort_; }
  std::string WsUrl(const std::string& path = "", const std::string& host = "127.0.0.1") const;
  std::string WssUrl(const std::string& path = "", const std::string& host = "localhost") const;
  // The media hub's socket (the key media_hub of the settings it writes).
  const std::string& hubSocket() const { return hubSocket_; }

  // "host:port" of the HTTPS or plain listener, for host settings.
  std::string HttpsHost(const std::string& host = "localhost") const;
  std::string HttpHost(const std::string& host = "localhost") const;
  std::string HttpsUrl(const std::string& path, const std::string& host = "localhost") const;
  std::string HttpUrl(const std::string& path, const std::string& host = "localhost") const;

  // Where the test CA and the server certificate are kept.
  static std::string CertificateFolder();
  // The lesson the service plays when none is given.
  static std::string DefaultLessonFile();
  static std::string ProgramPath();

 private:
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int httpPort_ = 0;
  int httpsPort_ = 0;
  int wsPort_ = 0;
  int wssPort_ = 0;
  int wsHangPort_ = 0;
  std::string caFile_;
  std::string hubSocket_;
  std::string error_;
};

// Percent-encodes text for a query argument.
std::string UrlEncode(const std::string& text);

}  // namespace service
