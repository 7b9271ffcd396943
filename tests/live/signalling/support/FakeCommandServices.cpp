/*
 * Stores sent texts with their tick under one mutex and wakes waiting threads, so a test can wait
 * for the sender thread's output or take a copy of it.
 */
#include "support/FakeCommandServices.h"

#include <chrono>

#include "win32/clock.h"

namespace cmdtest {

bool FakeServices::SendChannelMsg(const std::string& text) {
  // A down channel refuses the text and leaves no record.
  if (!channelUp) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sent.push_back(SentText{text, GetTickCount64()});
  m_cv.notify_all();
  return true;
}

std::vector<SentText> FakeServices::Sent() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sent;
}

bool FakeServices::WaitForSent(size_t n, unsigned limitMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_cv.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return m_sent.size() >= n; });
}

}  // namespace cmdtest
