#include "common/AutoLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

// Re-entry, release on exception and exclusion between threads, on one lock.
TEST(AutoLock, ReentrantReleasedOnThrowAndExclusive) {
  KRV::CAutoCriticalSection section;
  {
    KRV::CAutoLock outer(&section);
    KRV::CAutoLock inner(&section);  // same thread: does not block
  }
  try {
    KRV::CAutoLock guard(&section);
    throw std::runtime_error("leave the block");
  } catch (const std::runtime_error&) {
  }

  // Free again: another thread takes it at once.
  std::thread([&] { KRV::CAutoLock guard(&section); }).join();

  std::atomic<bool> entered{false};
  std::thread waiter;
  {
    KRV::CAutoLock guard(&section);
    waiter = std::thread([&] {
      KRV::CAutoLock other(&section);
      entered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered);
  }
  waiter.join();
  EXPECT_TRUE(entered);
}

TEST(AutoLock, GuardsSharedCounter) {
  KRV::CAutoCriticalSection section;
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      KRV::CAutoLock guard(&section);
      ++counter;
    }
  };
  std::thread a(work), b(work), c(work);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(counter, 60000);
}

// Derived classes are destroyed correctly through the base.
TEST(AutoLock, DerivedClassDestroyedThroughBase) {
  struct Derived : KRV::CAutoCriticalSection {
    explicit Derived(bool* flag) : flag_(flag) {}
    ~Derived() override { *flag_ = true; }
    bool* flag_;
  };
  bool destroyed = false;
  std::unique_ptr<KRV::CAutoCriticalSection> base = std::make_unique<Derived>(&destroyed);
  { KRV::CAutoLock guard(base.get()); }
  base.reset();
  EXPECT_TRUE(destroyed);
}

}  // namespace
