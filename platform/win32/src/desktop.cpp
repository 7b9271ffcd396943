// The per-user desktop. Each process that has top-level windows keeps, in the
// user's runtime folder (mode 0700):
//   <pid>.lock  held with flock for the life of the process, so a process that
//               ended or crashed is recognised and its entries removed;
//   <pid>.win   its top-level windows, one line each, rewritten on change;
//   <pid>.sock  a datagram socket that receives posts and requests;
// and all of them share tables.generation, a counter each moves after it
// rewrites its table, so a sender looks at the folder's changes only when
// the counter moved.
// Only numbers travel; the receiving process re-posts to its own queues.
#include "win32/detail/desktop.h"
#include "hex_text.h"
#include "wide_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "GLog.h"
#include "files/SafeFiles.h"
#include "win32/detail/kernel.h"
#include "win32/message.h"
#include "win32/window.h"

namespace win32::detail {
namespace {

// Text fields are hex-encoded UTF-8.
std::string Hex(const std::string& bytes) { return HexField(bytes); }
bool Unhex(const std::string& hex, std::string* out) { return UnhexField(hex, out, true); }

using Datagram = DesktopDatagram;

// The runtime folder, found once; empty when it cannot be used.
const std::string& TheRuntimeDir();

// This process's part of the desktop; guarded by its mutex.
struct Self {
  std::mutex mutex;
  bool started = false;
  int lockFd = -1;
  int sockFd = -1;
  int sendFd = -1;
  int folderFd = -1;  // inotify on the runtime folder, read before each post
  std::string dir;
};

// Whether the thread that started the desktop sleeps watching the socket
// right now (then it reads the socket itself, one hand-off fewer).
std::atomic<bool> g_ownerWatching{false};
// Whether every change of the peers' tables is heard (folderFd), so a post
// needs no look at a peer's file.
std::atomic<bool> g_folderWatched{false};
// The shared counter of table changes, mapped from the runtime folder; null
// when it could not be (then the folder's changes are read on every post).
std::atomic<std::uint64_t*> g_generation{nullptr};

// Maps the counter, made when missing; the folder is the user's own.
std::uint64_t* MapGeneration(const std::string& dir) {
  const std::string path = dir + "/tables.generation";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  void* at = MAP_FAILED;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() &&
      (st.st_size >= static_cast<off_t>(sizeof(std::uint64_t)) || ftruncate(fd, sizeof(std::uint64_t)) == 0))
    at = mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return at == MAP_FAILED ? nullptr : static_cast<std::uint64_t*>(at);
}

std::uint64_t LoadGeneration(std::uint64_t* g) {
  return std::atomic_ref<std::uint64_t>(*g).load(std::memory_order_acquire);
}

Self& Me() {
  static auto* self = new Self;
  return *self;
}

std::string PathOf(const std::string& dir, DWORD pid, const char* ext) {
  return dir + "/" + std::to_string(pid) + ext;
}

void Cleanup() {
  Self& me = Me();
  std::lock_guard<std::mutex> lock(me.mutex);
  if (!me.started) return;
  const DWORD pid = static_cast<DWORD>(getpid());
  unlink(PathOf(me.dir, pid, ".win").c_str());
  unlink(PathOf(me.dir, pid, ".sock").c_str());
  unlink(PathOf(me.dir, pid, ".lock").c_str());
}

void Deliver(const Datagram& d) {
  const HWND hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(d.hwnd));
  if (HandleProcess(hwnd) != static_cast<DWORD>(getpid())) return;
  if (d.kind != 0 && !TakesRequestsFromOtherProcesses(hwnd)) return;
  switch (d.kind) {
    case 0:
      PostFromOtherProcess(hwnd, d.msg, static_cast<WPARAM>(d.wParam), static_cast<LPARAM>(d.lParam));
      break;
    case static_cast<std::uint32_t>(DesktopRequestKind::Show): {
      const int cmd = d.arg;
      RunOnWindowThread(hwnd, [hwnd, cmd] { ShowWindow(hwnd, cmd); });
      break;
    }
    case static_cast<std::uint32_t>(DesktopRequestKind::Foreground):
      RunOnWindowThread(hwnd, [hwnd] { SetForegroundWindow(hwnd); });
      break;
    default:
      break;
  }
}

// Reads what waits on the socket in one call, at most a bound of datagrams
// so a flood cannot hold the reading thread; returns how many were read.
int DrainSocket(int fd) {
  // Two threads read the socket. Each reads and delivers a batch whole,
  // one at a time, or a later post could reach its queue before an earlier
  // one that the other thread read. Delivery never waits, so this never
  // holds for long.
  static std::mutex* const turn = new std::mutex;
  std::lock_guard<std::mutex> one(*turn);
  constexpr int kBatch = 64;
  // One byte more than a datagram, so a longer one is seen and ignored.
  unsigned char bytes[kBatch][sizeof(Datagram) + 1];
  mmsghdr headers[kBatch];
  iovec pieces[kBatch];
  for (int i = 0; i < kBatch; ++i) {
    pieces[i] = {bytes[i], sizeof bytes[i]};
    headers[i] = {};
    headers[i].msg_hdr.msg_iov = &pieces[i];
    headers[i].msg_hdr.msg_iovlen = 1;
  }
  int n;
  do {
    n = recvmmsg(fd, headers, kBatch, MSG_DONTWAIT, nullptr);
  } while (n < 0 && errno == EINTR);
  for (int i = 0; i < n; ++i) {
    if (headers[i].msg_hdr.msg_flags & MSG_TRUNC) continue;
    DesktopReceive(bytes[i], headers[i].msg_len);
  }
  return n < 0 ? 0 : n;
}

// The socket, while the desktop's own thread does not watch it. Both watch
// it exclusively and that thread joined first, so a datagram that comes while
// it sleeps in a wait wakes it alone.
void Listen(int sockFd, int epollFd) {
  for (;;) {
    epoll_event event{};
    const int n = epoll_wait(epollFd, &event, 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (n == 0) continue;
    if (g_ownerWatching.load(std::memory_order_acquire)) {
      // That thread woke with this datagram and reads it; look again shortly
      // in case it left its wait first.
      timespec pause{0, 1000000};
      nanosleep(&pause, nullptr);
      continue;
    }
    DrainSocket(sockFd);
  }
}

void DrainOwnSocket() { DrainSocket(Me().sockFd); }

// Lock file, socket and listener, once (me.mutex held).
bool StartLocked(Self& me) {
  if (me.started) return true;
  me.dir = RuntimeDir();
  if (me.dir.empty()) return false;
  const DWORD pid = static_cast<DWORD>(getpid());
  // Made new, never opened through what is there: a lock file left by an
  // earlier process of this pid, or a planted link, is removed first.
  const std::string lockPath = PathOf(me.dir, pid, ".lock");
  unlink(lockPath.c_str());
  me.lockFd = files::CreateNewFile(lockPath, 0600);
  if (me.lockFd < 0 || flock(me.lockFd, LOCK_EX | LOCK_NB) != 0) {
    GLog::ErrorLogFmt("desktop: cannot lock %s", PathOf(me.dir, pid, ".lock").c_str());
    return false;
  }
  const std::string sockPath = PathOf(me.dir, pid, ".sock");
  unlink(sockPath.c_str());
  me.sockFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (me.sockFd < 0 || sockPath.size() >= sizeof addr.sun_path) {
    GLog::ErrorLogFmt("desktop: no socket at %s", sockPath.c_str());
    return false;
  }
  std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
  if (bind(me.sockFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    GLog::ErrorLogFmt("desktop: cannot bind %s: %s", sockPath.c_str(), std::strerror(errno));
    return false;
  }
  me.folderFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (me.folderFd >= 0 &&
      inotify_add_watch(me.folderFd, me.dir.c_str(),
                        IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE) >= 0) {
    g_folderWatched = true;
  } else if (me.folderFd >= 0) {
    close(me.folderFd);
    me.folderFd = -1;
  }
  // Mapped by every process that publishes, whether or not it watches.
  g_generation = MapGeneration(me.dir);
  // The starting thread (the one with the first top-level window) reads
  // the socket in its own waits; the listener reads it while it does not.
  WatchInWaits(me.sockFd, DrainOwnSocket, &g_ownerWatching);
  // Made here, after that thread's set joined the socket, so it comes second.
  const int listenEpoll = epoll_create1(EPOLL_CLOEXEC);
  epoll_event watch{};
  watch.events = EPOLLIN | EPOLLEXCLUSIVE;
  watch.data.fd = me.sockFd;
  if (listenEpoll >= 0 && epoll_ctl(listenEpoll, EPOLL_CTL_ADD, me.sockFd, &watch) == 0) {
    std::thread(Listen, me.sockFd, listenEpoll).detach();
  } else {
    if (listenEpoll >= 0) close(listenEpoll);
    GLog::ErrorLogFmt("desktop: no listener for %s: %s; posts from other processes wait for the window "
                      "thread's next wait",
                      sockPath.c_str(), std::strerror(errno));
  }
  std::atexit(Cleanup);
  me.started = true;
  return true;
}

int SendFd() {
  Self& me = Me();
  std::lock_guard<std::mutex> lock(me.mutex);
  if (me.sendFd < 0) me.sendFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  return me.sendFd;
}

// Whether the process that wrote <pid>.lock is still running; a dead one's
// entries are removed.
bool PeerAlive(const std::string& dir, DWORD pid) {
  const std::string lockPath = PathOf(dir, pid, ".lock");
  const int fd = open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    unlink(PathOf(dir, pid, ".win").c_str());
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    unlink(PathOf(dir, pid, ".win").c_str());
    unlink(PathOf(dir, pid, ".sock").c_str());
    unlink(lockPath.c_str());
    close(fd);
    return false;
  }
  close(fd);
  return true;
}

std::string Line(const WindowInfo& w) {
  std::ostringstream out;
  out << std::hex << reinterpret_cast<std::uintptr_t>(w.hwnd) << ' ' << reinterpret_cast<std::uintptr_t>(w.owner)
      << std::dec << ' ' << w.threadId << ' ' << w.style << ' ' << w.exStyle << ' ' << w.rect.left << ' '
      << w.rect.top << ' ' << w.rect.right << ' ' << w.rect.bottom << ' ' << w.visible << ' ' << w.iconic << ' '
      << w.zoomed << ' ' << w.enabled << ' ' << static_cast<int>(w.alpha) << ' ' << Hex(win32::detail::WideToUtf8Local(w.className)) << ' '
      << Hex(win32::detail::WideToUtf8Local(w.title)) << '\n';
  return out.str();
}

bool ParseLine(const std::string& line, DWORD pid, WindowInfo* w) {
  std::istringstream in(line);
  std::uintptr_t hwnd = 0, owner = 0;
  int visible = 0, iconic = 0, zoomed = 0, enabled = 0, alpha = 0;
  std::string cls, title;
  in >> std::hex >> hwnd >> owner >> std::dec >> w->threadId >> w->style >> w->exStyle >> w->rect.left >>
      w->rect.top >> w->rect.right >> w->rect.bottom >> visible >> iconic >> zoomed >> enabled >> alpha >> cls >> title;
  std::string clsBytes, titleBytes;
  if (!in || HandleProcess(reinterpret_cast<HWND>(hwnd)) != pid || !Unhex(cls, &clsBytes) ||
      !Unhex(title, &titleBytes))
    return false;
  w->className = win32::detail::Utf8ToWideLocal(clsBytes);
  w->title = win32::detail::Utf8ToWideLocal(titleBytes);
  w->hwnd = reinterpret_cast<HWND>(hwnd);
  w->owner = reinterpret_cast<HWND>(owner);
  w->processId = pid;
  w->visible = visible != 0;
  w->iconic = iconic != 0;
  w->zoomed = zoomed != 0;
  w->enabled = enabled != 0;
  w->alpha = static_cast<BYTE>(alpha);
  return true;
}

std::vector<WindowInfo> ReadTable(const std::string& dir, DWORD pid) {
  std::ifstream in(PathOf(dir, pid, ".win"));
  std::ostringstream text;
  text << in.rdbuf();
  return ParseWindowTable(text.str(), pid);
}

std::vector<DWORD> Peers(const std::string& dir) {
  std::vector<DWORD> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  const DWORD self = static_cast<DWORD>(getpid());
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".win") != 0) continue;
    char* end = nullptr;
    const unsigned long pid = std::strtoul(name.c_str(), &end, 10);
    if (end != name.c_str() + name.size() - 4 || pid == 0 || pid == self) continue;
    out.push_back(static_cast<DWORD>(pid));
  }
  closedir(d);
  return out;
}

// Invented windows of other programs for tests; guarded by their mutex.
struct Fakes {
  std::mutex mutex;
  std::atomic<bool> any{false};  // set with the first, so real posts skip the lock
  std::map<HWND, WindowInfo> windows;
  std::map<HWND, std::vector<win32::PostRecord>> posts;
  std::uint64_t next = 0x100;
};
Fakes& TheFakes() {
  static auto* f = new Fakes;
  return *f;
}

bool FakeQuery(HWND hwnd, WindowInfo* info) {
  Fakes& f = TheFakes();
  if (!f.any.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(f.mutex);
  auto it = f.windows.find(hwnd);
  if (it == f.windows.end()) return false;
  if (info) *info = it->second;
  return true;
}

// A socket connected to a peer's, so a post skips the kernel's look-up of
// the peer's path; closed once the entry is dropped and no send uses it.
struct PeerSocket {
  explicit PeerSocket(int f) : fd(f) { ++open; }
  ~PeerSocket() {
    close(fd);
    --open;
  }
  PeerSocket(const PeerSocket&) = delete;
  PeerSocket& operator=(const PeerSocket&) = delete;
  const int fd;
  static inline std::atomic<int> open{0};
};
// Past this many, posts to further peers go by the shared unconnected socket.
constexpr int kConnectedPeers = 64;

// What a post needs of one peer: its windows and its socket, kept until its
// table file is replaced (every change of the table is a new file).
struct PeerEntry {
  ino_t ino = 0;
  timespec mtime{};
  off_t size = 0;
  std::unordered_set<std::uint64_t> windows;
  sockaddr_un addr{};
  std::shared_ptr<PeerSocket> socket;  // made at the first send
};
// Where a datagram for one window goes.
struct Route {
  sockaddr_un addr{};
  std::shared_ptr<PeerSocket> socket;  // null: send to addr
};
// Peers by process id; guarded by its mutex.
struct PeerTable {
  std::mutex mutex;
  std::unordered_map<DWORD, PeerEntry> peers;
  std::uint64_t seenGeneration = ~std::uint64_t{0};  // the counter when the folder was last read
};
PeerTable& Peers() {
  static auto* table = new PeerTable;
  return *table;
}

void ForgetPeer(DWORD pid) {
  PeerTable& t = Peers();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.peers.erase(pid);
}

// Drops the kept entries of peers whose table changed or went since the
// last look: events already queued are read without waiting, so a change a
// peer made before it told us anything is seen (t's mutex held).
void ApplyFolderEventsLocked(PeerTable& t) {
  const int fd = Me().folderFd;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        t.peers.clear();
        continue;
      }
      if (e->len == 0) continue;
      char* end = nullptr;
      const unsigned long pid = std::strtoul(e->name, &end, 10);
      if (pid != 0 && end && std::strcmp(end, ".win") == 0) t.peers.erase(static_cast<DWORD>(pid));
    }
  }
}

// The entry's connected socket, connecting it first (t's mutex held); null
// when it cannot be, and the datagram goes by address.
std::shared_ptr<PeerSocket> ConnectedLocked(PeerEntry& e) {
  if (e.socket) return e.socket;
  if (PeerSocket::open.load() >= kConnectedPeers) {
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
      GLog::ErrorLogFmt("desktop: %d peers hold a connected socket; posts to further peers are sent by address",
                        kConnectedPeers);
    return nullptr;
  }
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&e.addr), sizeof e.addr) != 0) {
    close(fd);
    return nullptr;
  }
  e.socket = std::make_shared<PeerSocket>(fd);
  return e.socket;
}

// How to reach the process that owns hwnd, when hwnd is in its table; reads
// the table again only when it changed.
bool RouteFor(const std::string& dir, DWORD pid, HWND hwnd, Route* route) {
  PeerTable& t = Peers();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (g_folderWatched.load(std::memory_order_acquire)) {
    // A peer moves the counter after its table's new file is in place, so an
    // unmoved counter means no event of a table is waiting.
    std::uint64_t* generation = g_generation.load(std::memory_order_acquire);
    const std::uint64_t now = generation ? LoadGeneration(generation) : 0;
    if (!generation || now != t.seenGeneration) {
      ApplyFolderEventsLocked(t);
      if (generation) t.seenGeneration = now;
    }
    // A kept entry is current now; a window it does not hold may have come
    // in a change whose event is not queued yet, so the file is read again.
    auto kept = t.peers.find(pid);
    if (kept != t.peers.end() && kept->second.windows.count(reinterpret_cast<std::uintptr_t>(hwnd))) {
      route->socket = ConnectedLocked(kept->second);
      if (!route->socket) route->addr = kept->second.addr;
      return true;
    }
  }
  struct stat st {};
  if (stat(PathOf(dir, pid, ".win").c_str(), &st) != 0) {
    t.peers.erase(pid);
    return false;
  }
  auto it = t.peers.find(pid);
  const bool same = it != t.peers.end() && it->second.ino == st.st_ino && it->second.size == st.st_size &&
                    it->second.mtime.tv_sec == st.st_mtim.tv_sec && it->second.mtime.tv_nsec == st.st_mtim.tv_nsec;
  if (!same) {
    if (!PeerAlive(dir, pid)) {
      t.peers.erase(pid);
      return false;
    }
    PeerEntry entry;
    entry.ino = st.st_ino;
    entry.size = st.st_size;
    entry.mtime = st.st_mtim;
    for (auto& w : ReadTable(dir, pid)) entry.windows.insert(reinterpret_cast<std::uintptr_t>(w.hwnd));
    const std::string sockPath = PathOf(dir, pid, ".sock");
    entry.addr.sun_family = AF_UNIX;
    if (sockPath.size() >= sizeof entry.addr.sun_path) return false;
    std::memcpy(entry.addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
    it = t.peers.insert_or_assign(pid, std::move(entry)).first;
  }
  if (!it->second.windows.count(reinterpret_cast<std::uintptr_t>(hwnd))) return false;
  route->socket = ConnectedLocked(it->second);
  if (!route->socket) route->addr = it->second.addr;
  return true;
}

bool SendDatagram(HWND hwnd, const Datagram& d) {
  if (Fakes& f = TheFakes(); f.any.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(f.mutex);
    auto it = f.windows.find(hwnd);
    if (it != f.windows.end()) {
      if (d.kind == 0) {
        f.posts[hwnd].push_back({d.msg, static_cast<WPARAM>(d.wParam), static_cast<LPARAM>(d.lParam)});
      } else if (d.kind == static_cast<std::uint32_t>(DesktopRequestKind::Show)) {
        WindowInfo& w = it->second;
        w.visible = d.arg != SW_HIDE;
        if (d.arg == SW_RESTORE || d.arg == SW_SHOWNORMAL) w.iconic = w.zoomed = false;
        if (d.arg == SW_MINIMIZE || d.arg == SW_SHOWMINIMIZED || d.arg == SW_SHOWMINNOACTIVE) w.iconic = true;
        if (d.arg == SW_SHOWMAXIMIZED) w.zoomed = true;
      }
      return true;
    }
  }
  const DWORD pid = HandleProcess(hwnd);
  const std::string& dir = TheRuntimeDir();
  if (dir.empty() || pid == 0) return false;
  Route route;
  if (!RouteFor(dir, pid, hwnd, &route)) return false;
  const int fd = route.socket ? route.socket->fd : SendFd();
  for (;;) {
    const ssize_t n = route.socket ? send(fd, &d, sizeof d, MSG_NOSIGNAL)
                                   : sendto(fd, &d, sizeof d, MSG_NOSIGNAL,
                                            reinterpret_cast<const sockaddr*>(&route.addr), sizeof route.addr);
    if (n == static_cast<ssize_t>(sizeof d)) return true;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      std::this_thread::yield();
      continue;
    }
    // Nobody receives there any more: the peer ended without cleaning up.
    ForgetPeer(pid);
    PeerAlive(dir, pid);
    return false;
  }
}

}  // namespace

std::string WindowTableText(const std::vector<WindowInfo>& windows) {
  std::string text;
  for (auto& w : windows) text += Line(w);
  return text;
}

std::vector<WindowInfo> ParseWindowTable(const std::string& text, DWORD pid) {
  std::vector<WindowInfo> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    WindowInfo w;
    if (ParseLine(line, pid, &w)) out.push_back(std::move(w));
  }
  return out;
}

void DesktopReceive(const void* bytes, std::size_t size) {
  if (!bytes || size != sizeof(Datagram)) return;  // not one of ours
  Datagram d{};
  std::memcpy(&d, bytes, sizeof d);
  Deliver(d);
}

std::string DesktopSocketPath(DWORD pid) {
  const std::string dir = RuntimeDir();
  return dir.empty() ? std::string() : PathOf(dir, pid, ".sock");
}

std::string PrivateFolder(const char* kind) {
  std::string pattern = std::string("/tmp/korvel-") + kind + "-XXXXXX";
  if (!mkdtemp(pattern.data())) return std::string();
  static std::mutex* guard = new std::mutex;
  static std::vector<std::string>* made = nullptr;
  std::lock_guard<std::mutex> lock(*guard);
  if (!made) {
    made = new std::vector<std::string>;
    std::atexit([] {
      for (auto& d : *made) {
        std::error_code ec;
        std::filesystem::remove_all(d, ec);
      }
    });
  }
  made->push_back(pattern);
  return pattern;
}

bool PrivateDesktop() {
  const char* v = std::getenv("KORVEL_PRIVATE_DESKTOP");
  return v && *v && std::strcmp(v, "0") != 0;
}

namespace {
const std::string& TheRuntimeDir() {
  static const std::string dir = [] {
    std::string path;
    if (const char* v = std::getenv("KORVEL_RUNTIME_DIR"); v && *v) {
      path = v;
    } else if (PrivateDesktop()) {
      path = PrivateFolder("desktop");
      if (path.empty()) return path;
    } else if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) {
      path = std::string(x) + "/korvel";
    } else {
      path = "/tmp/korvel-" + std::to_string(getuid());
    }
    // Another user's folder, or a link planted in a shared place, is refused.
    if (const std::string why = files::MakePrivateFolder(path); !why.empty()) {
      GLog::ErrorLogFmt("desktop: runtime folder cannot be used: %s", why.c_str());
      return std::string();
    }
    return path;
  }();
  return dir;
}
}  // namespace

std::string RuntimeDir() { return TheRuntimeDir(); }

void DesktopPublish(const std::vector<WindowInfo>& windows) {
  Self& me = Me();
  std::lock_guard<std::mutex> lock(me.mutex);
  if (!me.started && windows.empty()) return;
  if (!StartLocked(me)) return;
  const DWORD pid = static_cast<DWORD>(getpid());
  const std::string path = PathOf(me.dir, pid, ".win");
  const std::string text = WindowTableText(windows);
  if (!files::SaveFile(path, text, 0600)) GLog::ErrorLogFmt("desktop: cannot write %s", path.c_str());
  if (std::uint64_t* generation = g_generation.load(std::memory_order_acquire))
    std::atomic_ref<std::uint64_t>(*generation).fetch_add(1, std::memory_order_acq_rel);
}

bool DesktopQuery(HWND hwnd, WindowInfo* info) {
  if (FakeQuery(hwnd, info)) return true;
  const DWORD pid = HandleProcess(hwnd);
  const std::string dir = RuntimeDir();
  if (dir.empty() || pid == 0 || !PeerAlive(dir, pid)) return false;
  for (auto& w : ReadTable(dir, pid)) {
    if (w.hwnd == hwnd) {
      if (info) *info = w;
      return true;
    }
  }
  return false;
}

std::vector<WindowInfo> DesktopForeignWindows() {
  std::vector<WindowInfo> out;
  {
    Fakes& f = TheFakes();
    std::lock_guard<std::mutex> lock(f.mutex);
    for (auto& [h, w] : f.windows) out.push_back(w);
  }
  const std::string dir = RuntimeDir();
  if (dir.empty()) return out;
  for (DWORD pid : Peers(dir)) {
    if (!PeerAlive(dir, pid)) continue;
    auto table = ReadTable(dir, pid);
    out.insert(out.end(), table.begin(), table.end());
  }
  return out;
}

bool DesktopPost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Datagram d{};
  d.kind = 0;
  d.msg = msg;
  d.hwnd = reinterpret_cast<std::uintptr_t>(hwnd);
  d.wParam = wParam;
  d.lParam = lParam;
  return SendDatagram(hwnd, d);
}

bool DesktopRequest(HWND hwnd, DesktopRequestKind kind, int arg) {
  Datagram d{};
  d.kind = static_cast<std::uint32_t>(kind);
  d.hwnd = reinterpret_cast<std::uintptr_t>(hwnd);
  d.arg = arg;
  return SendDatagram(hwnd, d);
}


}  // namespace win32::detail

namespace win32 {

HWND AddForeignWindow(const WindowInfo& info) {
  auto& f = detail::TheFakes();
  std::lock_guard<std::mutex> lock(f.mutex);
  WindowInfo w = info;
  if (w.processId == 0 || w.processId == static_cast<DWORD>(getpid())) w.processId = 0x7FFFFF00u;
  w.hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>((static_cast<std::uint64_t>(w.processId) << 32) | f.next));
  f.next += 4;
  f.windows[w.hwnd] = w;
  f.any.store(true, std::memory_order_release);
  return w.hwnd;
}

void RemoveForeignWindow(HWND hwnd) {
  auto& f = detail::TheFakes();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.windows.erase(hwnd);
  f.posts.erase(hwnd);
}

std::vector<PostRecord> ForeignWindowPosts(HWND hwnd) {
  auto& f = detail::TheFakes();
  std::lock_guard<std::mutex> lock(f.mutex);
  auto it = f.posts.find(hwnd);
  return it == f.posts.end() ? std::vector<PostRecord>{} : it->second;
}

}  // namespace win32
