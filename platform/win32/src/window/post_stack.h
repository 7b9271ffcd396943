// Posts on their way to a queue's owner: a lock-free stack that a poster
// pushes onto with one compare-and-swap, and that the owner takes whole and
// turns round into the order of the posts. Under a lock, four posters on a
// busy machine spend most of their time handing the lock on; here a poster
// preempted at any point holds up no one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "win32/message.h"

namespace win32::wnd {

// A posted message while it waits: what a post gives (the time is stamped
// when it is read).
struct PostRec {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
inline PostRec ToPostRec(const MSG& m) { return {m.hwnd, m.message, m.wParam, m.lParam}; }
inline MSG ToMsg(const PostRec& r) {
  MSG m{};
  m.hwnd = r.hwnd;
  m.message = r.message;
  m.wParam = r.wParam;
  m.lParam = r.lParam;
  return m;
}

struct PostNode;

class PostStack {
 public:
  PostStack() = default;
  ~PostStack();
  PostStack(const PostStack&) = delete;
  PostStack& operator=(const PostStack&) = delete;

  // Any thread.
  void Push(const PostRec& rec, bool foreign) { Push(NewPost(rec, foreign)); }
  // The same in two steps, so that a post can be made before a step that
  // must not allocate: a post made and not pushed goes back by Discard.
  static PostNode* NewPost(const PostRec& rec, bool foreign);
  void Push(PostNode* post);
  static void Discard(PostNode* post);
  bool empty() const { return top_.load(std::memory_order_acquire) == nullptr; }
  // The owner: appends every post pushed so far to out, oldest first, and
  // says how many came from other processes.
  size_t TakeAll(std::vector<PostRec>& out);

 private:
  std::atomic<PostNode*> top_{nullptr};
};

// A thread in the middle of a post to a window it kept: a window's death
// waits for those (AwaitPostsInFlight) before it purges the window's posts,
// so none of them lands after the purge.
class PostInFlight {
 public:
  PostInFlight();
  ~PostInFlight();
  PostInFlight(const PostInFlight&) = delete;
  PostInFlight& operator=(const PostInFlight&) = delete;
};
// Returns once no post that began before the call is still in flight.
void AwaitPostsInFlight();

}  // namespace win32::wnd
