#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "classroom/ClassRoomModel.h"
#include "classroom/LoginLogic.h"
#include "common/LogicTransfer.h"
#include "shell/SControlCenter.h"

namespace {

// Every notification a request engine hands out reaches services that still
// exist: it reads the login logic and the classroom model (freed ones would
// show under the sanitizer build), and finds both transfer adapters, which go
// only once both engines have stopped.
class ServiceReadingSink : public QXNET::IUploadNotify {
 public:
  int OnUploadNotify(int status, const char*, const char*, char*, std::uint64_t, int, UploadReplyCallback, void*,
                     std::intptr_t) override {
    Check();
    if (status == 1) started.fetch_add(1);
    return 0;
  }
  int OnUploadDiscarded(const char*, const char*, UploadReplyCallback, void*) override {
    Check();
    discarded.fetch_add(1);
    return 0;
  }
  void Check() {
    SControlCenter* center = SControlCenter::GetInstance();
    if (center && center->GetLoginLogic() && center->GetClassRoomModel() && center->GetLogicDownloader() &&
        center->GetLogicUploader()) {
      identitySum.fetch_add(center->GetLoginLogic()->GetIdentity());
      if (center->GetClassRoomModel()->GetLessonId() == L"31") reached.fetch_add(1);
    } else {
      missing.fetch_add(1);
    }
  }
  std::atomic<int> started{0};
  std::atomic<int> discarded{0};
  std::atomic<int> reached{0};
  std::atomic<int> missing{0};
  std::atomic<int> identitySum{0};
};

// A loopback listener that holds every connection unanswered until released.
class HoldingServer {
 public:
  HoldingServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    listen(fd_, 8);
    socklen_t len = sizeof(addr);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HoldingServer() {
    Release();
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
    for (int c : held_) close(c);
  }
  int port() const { return port_; }
  // Blocks until one connection has arrived.
  void WaitForConnection() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return !held_.empty(); });
  }
  // From now on connections are closed unanswered, the held ones too.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    for (int c : held_) shutdown(c, SHUT_RDWR);
  }

 private:
  void Serve() {
    for (;;) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::lock_guard<std::mutex> lock(mutex_);
      if (released_) shutdown(c, SHUT_RDWR);
      held_.push_back(c);
      cv_.notify_all();
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<int> held_;
  bool released_ = false;
};

TEST(ShutDownOrderTest, RepliesAndDiscardsDuringDestructionFindEveryServiceAlive) {
  SControlCenter::DestroyInstance();
  HoldingServer server;
  ServiceReadingSink sink;
  SControlCenter* center = SControlCenter::CreateInstance(L"identity=2,lessonID=31,");
  const std::string host = "http://127.0.0.1:" + std::to_string(server.port());
  // Priority 8 runs one request after another: the first holds the worker,
  // the others wait behind it.
  for (int i = 0; i < 4; ++i) {
    std::string path = "/wx-live/hold" + std::to_string(i) + ".json";
    center->GetLogicUploader()->Upload(host.c_str(), &sink, 80, path.c_str(), "", "", "", 0, {}, nullptr, 8, 0, 0,
                                       false, false);
  }
  server.WaitForConnection();
  // The held request ends only once destruction has begun (or just before).
  std::thread releaser([&server] { server.Release(); });
  SControlCenter::DestroyInstance();
  releaser.join();

  EXPECT_EQ(SControlCenter::GetInstance(), nullptr);
  EXPECT_GE(sink.started.load(), 1);
  EXPECT_EQ(sink.missing.load(), 0);
  EXPECT_GE(sink.reached.load(), 1);
  EXPECT_EQ(sink.identitySum.load(), 2 * sink.reached.load());
}

}  // namespace
