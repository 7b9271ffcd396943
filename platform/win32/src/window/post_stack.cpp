#include "post_stack.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace win32::wnd {

struct PostNode {
  PostNode* next;
  PostRec rec;
  bool foreign;
};

namespace {

// A hint to the processor that this thread spins.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Nodes come in blocks of the posting thread, so a post allocates nothing
// most of the time. A block is found from its node's address, and freed
// when its last node has been taken and its thread has moved on.
constexpr std::size_t kBlockBytes = 16384;
constexpr int kNodesPerBlock = static_cast<int>((kBlockBytes - 64) / sizeof(PostNode));

struct alignas(kBlockBytes) NodeBlock {
  // Nodes not yet taken back, plus one while the thread still hands them out.
  std::atomic<int> left{kNodesPerBlock + 1};
  PostNode nodes[kNodesPerBlock];
};
static_assert(sizeof(NodeBlock) == kBlockBytes);

NodeBlock* BlockOf(PostNode* n) {
  return reinterpret_cast<NodeBlock*>(reinterpret_cast<std::uintptr_t>(n) & ~(kBlockBytes - 1));
}

void Release(NodeBlock* b, int n) {
  if (b->left.fetch_sub(n, std::memory_order_acq_rel) == n) delete b;
}

struct NodeSource {
  NodeBlock* block = nullptr;
  int used = 0;
  ~NodeSource() { Leave(); }
  void Leave() {
    if (block) Release(block, kNodesPerBlock - used + 1);
    block = nullptr;
  }
  PostNode* Next() {
    if (!block || used == kNodesPerBlock) {
      Leave();
      block = new NodeBlock;
      used = 0;
    }
    return &block->nodes[used++];
  }
};

PostNode* NewNode() {
  thread_local NodeSource source;
  return source.Next();
}

// Gives back a chain's nodes, a run of one block at a time.
class NodeReturn {
 public:
  ~NodeReturn() { Flush(); }
  void Add(PostNode* n) {
    NodeBlock* b = BlockOf(n);
    if (b != block_) {
      Flush();
      block_ = b;
    }
    ++count_;
  }

 private:
  void Flush() {
    if (block_) Release(block_, count_);
    block_ = nullptr;
    count_ = 0;
  }
  NodeBlock* block_ = nullptr;
  int count_ = 0;
};

// Each posting thread's count, odd while it is in a post it must finish
// before a window's purge.
struct PosterMark {
  std::atomic<std::uint64_t> seq{0};
};

std::mutex& MarksMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<PosterMark*>& Marks() {
  static auto* marks = new std::vector<PosterMark*>;
  return *marks;
}

struct RegisteredMark {
  PosterMark mark;
  RegisteredMark() {
    std::lock_guard<std::mutex> lock(MarksMutex());
    Marks().push_back(&mark);
  }
  ~RegisteredMark() {
    std::lock_guard<std::mutex> lock(MarksMutex());
    auto& marks = Marks();
    marks.erase(std::remove(marks.begin(), marks.end(), &mark), marks.end());
  }
};

PosterMark& MyMark() {
  thread_local RegisteredMark registered;
  return registered.mark;
}

}  // namespace

PostStack::~PostStack() {
  std::vector<PostRec> left;
  TakeAll(left);
}

PostNode* PostStack::NewPost(const PostRec& rec, bool foreign) {
  PostNode* n = NewNode();
  n->rec = rec;
  n->foreign = foreign;
  return n;
}

void PostStack::Discard(PostNode* post) { Release(BlockOf(post), 1); }

void PostStack::Push(PostNode* n) {
  PostNode* old = top_.load(std::memory_order_relaxed);
  // A failed swap means other posters hold the top's cache line: backing off
  // a little, longer each time, lets one of them through instead of all
  // taking the line from each other.
  for (unsigned pause = 1;; pause = pause < 64 ? pause * 2 : pause) {
    n->next = old;
    if (top_.compare_exchange_weak(old, n, std::memory_order_seq_cst, std::memory_order_relaxed)) return;
    for (unsigned i = 0; i < pause; ++i) CpuRelax();
  }
}

size_t PostStack::TakeAll(std::vector<PostRec>& out) {
  PostNode* n = top_.exchange(nullptr, std::memory_order_acquire);
  if (!n) return 0;
  // Newest first as taken: turned round in place.
  PostNode* oldest = nullptr;
  size_t count = 0;
  while (n) {
    PostNode* next = n->next;
    n->next = oldest;
    oldest = n;
    n = next;
    ++count;
  }
  out.reserve(out.size() + count);
  size_t foreign = 0;
  NodeReturn back;
  for (n = oldest; n;) {
    PostNode* next = n->next;
    out.push_back(n->rec);
    foreign += n->foreign ? 1 : 0;
    back.Add(n);
    n = next;
  }
  return foreign;
}

PostInFlight::PostInFlight() {
  PosterMark& mark = MyMark();
  // Seen by a window's death before it purges, or this post sees the death.
  mark.seq.store(mark.seq.load(std::memory_order_relaxed) + 1, std::memory_order_seq_cst);
}

PostInFlight::~PostInFlight() {
  PosterMark& mark = MyMark();
  mark.seq.store(mark.seq.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void AwaitPostsInFlight() {
  std::lock_guard<std::mutex> lock(MarksMutex());
  for (PosterMark* mark : Marks()) {
    const std::uint64_t seq = mark->seq.load(std::memory_order_seq_cst);
    if ((seq & 1) == 0) continue;
    // A few instructions, unless the poster's thread was preempted.
    while (mark->seq.load(std::memory_order_acquire) == seq) std::this_thread::yield();
  }
}

}  // namespace win32::wnd
