/*
 * Carries hub messages over a Unix stream socket. One server thread polls the listener, a wake
 * pipe and the clients; lines from a client enter the hub through an in-process link, and what the
 * hub delivers waits in the client's out buffer until that thread sends it. In the member's
 * process a reader thread feeds the peer, while Send writes straight to the socket. Locks are
 * taken hub first, then a client's outMutex, so the server thread must not call the hub while
 * holding outMutex.
 */
#include "mediahub/HubSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>

#include "GLog.h"

namespace mediahub {

namespace {

bool FillAddress(const std::string& path, sockaddr_un& address, std::string& error) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The terminating zero must fit too: sun_path has 108 bytes on Linux, so 107 characters is the
  // longest path taken.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    error = "hub socket path is empty or too long";
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

void Wake(int fd) {
  const char c = 1;
  // The pipe does not block; when it is full the byte is lost, but the unread ones already make
  // poll return.
  [[maybe_unused]] ssize_t n = write(fd, &c, 1);
}

// Cuts complete lines off buffer; false when a line is too long or is no
// message.
template <typename Fn>
bool TakeLines(std::string& buffer, Fn&& onMessage) {
  size_t start = 0;
  while (true) {
    size_t end = buffer.find('\n', start);
    if (end == std::string::npos) break;
    Message message;
    // Messages before a bad line have already been handed on when this returns false.
    if (end - start > kMaxMessageBytes || !DecodeMessage(buffer.substr(start, end - start), message)) return false;
    onMessage(message);
    start = end + 1;
  }
  buffer.erase(0, start);
  return buffer.size() <= kMaxMessageBytes;
}

// One client of the server. The server thread owns it; Deliver comes from
// whichever thread holds the hub's lock, and outMutex guards out and
// overflow.
struct Client : IHubPeer {
  int fd = -1;
  int wakeFd = -1;
  std::string in;
  std::mutex outMutex;
  std::string out;
  bool overflow = false;
  std::unique_ptr<IHubLink> link;

  void Deliver(const Message& message) override {
    std::lock_guard<std::mutex> lock(outMutex);
    if (overflow) return;
    out += EncodeMessage(message);
    out += '\n';
    // Later messages are discarded once this is set; the server thread drops the client on the
    // pass that Wake brings about.
    if (out.size() > HubServer::kMaxPendingBytes) overflow = true;
    Wake(wakeFd);
  }
};

// A member's socket link: Send on any thread (sendMutex), the reader thread
// hands what arrives to the peer.
class SocketLink : public IHubLink {
 public:
  SocketLink(int fd, IHubPeer* peer) : fd_(fd), peer_(peer) {
    // Started in the body, once the other members are initialized; the peer may get messages
    // before ConnectToHub has returned.
    reader_ = std::thread([this] { Read(); });
  }
  ~SocketLink() override {
    // Set before the shutdown that ends the blocked read, so the reader does not report a lost
    // hub. As the reader is joined here, the link must not be destroyed from within the peer's
    // Deliver or OnLinkLost.
    ending_.store(true);
    shutdown(fd_, SHUT_RDWR);
    reader_.join();
    // Closed only after the join, or the number could be reused while the reader still reads from
    // it.
    close(fd_);
  }
  void Send(const Message& message) override {
    std::string line = EncodeMessage(message) + "\n";
    // Held for the whole line, since send may take only part of it and another thread's bytes must
    // not land in between.
    std::lock_guard<std::mutex> lock(sendMutex_);
    size_t done = 0;
    while (done < line.size()) {
      ssize_t n = send(fd_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the reader sees the end and stops
      done += size_t(n);
    }
  }

 private:
  void Read() {
    HubLineReader reader;
    char chunk[4096];
    while (true) {
      ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      reader.Take(chunk, size_t(n), [this](const Message& m) { peer_->Deliver(m); });
    }
    // The hub is gone (or the link is being ended, which shuts the socket).
    if (!ending_.load()) {
      GLog::ErrorLog("hub link: the hub ended the connection");
      peer_->OnLinkLost();
    }
  }

  const int fd_;
  IHubPeer* const peer_;
  std::mutex sendMutex_;
  std::atomic<bool> ending_{false};
  std::thread reader_;
};

}  // namespace

void HubLineReader::Take(const char* data, std::size_t size, const std::function<void(const Message&)>& onMessage) {
  buffer_.append(data, size);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = buffer_.find('\n', start);
    if (end == std::string::npos) break;
    if (skipping_) {
      skipping_ = false;  // the end of a line already said to be over the bound
    } else {
      Message message;
      if (end - start > kMaxMessageBytes) {
        GLog::ErrorLogFmt("hub link: a line of %d bytes from the hub skipped", int(end - start));
      } else if (!DecodeMessage(buffer_.substr(start, end - start), message)) {
        GLog::ErrorLogFmt("hub link: a line that is no message skipped (%d bytes)", int(end - start));
      } else {
        onMessage(message);
      }
    }
    start = end + 1;
  }
  buffer_.erase(0, start);
  // An unfinished line is given up as soon as it passes the bound. A 70000-byte line arriving in
  // chunks of 4096 is cleared at the 17th chunk (69632 bytes); the remaining 368 bytes are thrown
  // away when its newline comes.
  if (buffer_.size() > kMaxMessageBytes) {
    if (!skipping_) GLog::ErrorLog("hub link: a line over the bound from the hub skipped");
    skipping_ = true;
    buffer_.clear();
  }
}

HubServer::HubServer(Hub& hub) : hub_(hub) {}

HubServer::~HubServer() { Stop(); }

bool HubServer::Start(const std::string& socketPath, std::string& error) {
  sockaddr_un address;
  if (!FillAddress(socketPath, address, error)) return false;
  struct stat st;
  // lstat does not follow a symbolic link, so a link is refused even when it leads to a socket. An
  // old socket file is removed because bind fails on an existing name.
  if (lstat(socketPath.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = "hub socket path names something that is not a socket";
      return false;
    }
    unlink(socketPath.c_str());
  }
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenFd_, 16) != 0 || pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("hub socket: ") + std::strerror(errno);
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  chmod(socketPath.c_str(), 0600);
  path_ = socketPath;
  stop_.store(false);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void HubServer::Stop() {
  if (!thread_.joinable()) return;
  stop_.store(true);
  Wake(wakeFds_[1]);
  // Run drops its clients before it returns, so no Deliver can still write to the wake pipe when
  // it is closed below.
  thread_.join();
  close(listenFd_);
  close(wakeFds_[0]);
  close(wakeFds_[1]);
  listenFd_ = wakeFds_[0] = wakeFds_[1] = -1;
  unlink(path_.c_str());
}

void HubServer::Run() {
  std::list<std::unique_ptr<Client>> clients;
  auto drop = [&clients](std::list<std::unique_ptr<Client>>::iterator it) {
    (*it)->link.reset();  // no Deliver reaches the client after this
    close((*it)->fd);
    return clients.erase(it);
  };
  while (!stop_.load()) {
    std::vector<pollfd> fds;
    fds.push_back({listenFd_, POLLIN, 0});
    fds.push_back({wakeFds_[0], POLLIN, 0});
    for (auto& client : clients) {
      short events = POLLIN;
      std::lock_guard<std::mutex> lock(client->outMutex);
      // Asked for only with output waiting: an idle socket is usually writable, and poll would
      // keep returning at once.
      if (!client->out.empty()) events |= POLLOUT;
      fds.push_back({client->fd, events, 0});
    }
    if (poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (read(wakeFds_[0], drain, sizeof drain) > 0) {
      }
    }
    // Entries 0 and 1 are the listener and the pipe. The index moves on even when a client is
    // dropped: with three clients, losing the second still leaves the third at entry 4.
    size_t index = 2;
    for (auto it = clients.begin(); it != clients.end(); ++index) {
      Client& client = **it;
      const short revents = index < fds.size() ? fds[index].revents : 0;
      bool alive = true;
      if (revents & (POLLIN | POLLHUP | POLLERR)) {
        char chunk[4096];
        ssize_t n = read(client.fd, chunk, sizeof chunk);
        if (n > 0) {
          client.in.append(chunk, size_t(n));
          alive = TakeLines(client.in, [&client](const Message& m) { client.link->Send(m); });
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          alive = false;
        }
      }
      if (alive) {
        std::lock_guard<std::mutex> lock(client.outMutex);
        if (client.overflow) alive = false;
        // Tried without looking at POLLOUT, so replies to what was just read can leave in the same
        // pass; what the socket does not take stays queued.
        while (alive && !client.out.empty()) {
          ssize_t n = send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n > 0) {
            client.out.erase(0, size_t(n));
          } else {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) alive = false;
            break;
          }
        }
      }
      it = alive ? std::next(it) : drop(it);
    }
    // Comes after the client loop because a client added before it would have no entry in fds.
    if (fds[0].revents & POLLIN) {
      int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->wakeFd = wakeFds_[1];
        // Both descriptors are set first, since the hub may call Deliver as soon as Connect has
        // registered the client.
        client->link = hub_.Connect(client.get());
        clients.push_back(std::move(client));
      }
    }
  }
  while (!clients.empty()) drop(clients.begin());
}

std::unique_ptr<IHubLink> ConnectToHub(const std::string& socketPath, IHubPeer* peer, std::string& error) {
  sockaddr_un address;
  if (!FillAddress(socketPath, address, error)) return nullptr;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("hub socket: ") + std::strerror(errno);
    return nullptr;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = std::string("cannot reach the hub: ") + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  timeval sendLimit{2, 0};  // a hub that stops reading does not hang the sender
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
  return std::make_unique<SocketLink>(fd, peer);
}

}  // namespace mediahub
