/*
 * Drives CUpdateTaskExecutor with CPlayAnimationTask items and checks the order in which they
 * reach a fake player. The executor starts a task, the task calls Play with a callback, and the
 * player's Complete sends the end back, which lets the executor move on. The player's log holds
 * each play and stop as text, so the order of the whole run can be compared in one step.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rewards/UpdateTask.h"

namespace {

// A player that records what it is asked and completes when the test says.
class FakePlayer : public IPlayAnimation<std::string> {
 public:
  void Play(const std::string& item, IPlayAnimationCompledtedCallBack* cb) override {
    log.push_back("play " + item);
    pending = cb;
    if (completeAtOnce) Complete();
  }
  void Stop() override { log.push_back("stop"); }
  // Clears pending before the callback runs, because the callback may start the next item, whose
  // Play stores a new pending. Clearing it afterwards would wipe that one.
  void Complete() {
    IPlayAnimationCompledtedCallBack* cb = pending;
    pending = nullptr;
    if (cb) cb->OnPlayCompleted();
  }
  std::vector<std::string> log;
  IPlayAnimationCompledtedCallBack* pending = nullptr;
  bool completeAtOnce = false;
};

using Task = CPlayAnimationTask<std::string>;

// The callback and data are set before AddTask, since adding to an idle queue plays the item
// inside that very call.
void Queue(CUpdateTaskExecutor& exec, FakePlayer& player, const std::string& item) {
  auto task = std::make_shared<Task>(&player);
  task->SetCompletedCallBack(&exec);
  task->SetData(item);
  exec.AddTask(task);
}

TEST(TaskQueue, ItemsRunOneAfterAnotherEachInFull) {
  FakePlayer player;
  CUpdateTaskExecutor exec;
  Queue(exec, player, "a");
  Queue(exec, player, "b");
  Queue(exec, player, "c");
  EXPECT_EQ(player.log, (std::vector<std::string>{"play a"})) << "only the first starts";
  player.Complete();
  EXPECT_EQ(player.log, (std::vector<std::string>{"play a", "play b"}));
  player.Complete();
  player.Complete();
  EXPECT_EQ(player.log, (std::vector<std::string>{"play a", "play b", "play c"}));
  EXPECT_EQ(exec.Current(), nullptr) << "a completion with nothing queued leaves nothing current";
  Queue(exec, player, "d");
  EXPECT_EQ(player.log.back(), "play d") << "an item added to an idle queue starts at once";
}

TEST(TaskQueue, StopEndsTheCurrentItemAndStartsNoOther) {
  FakePlayer player;
  CUpdateTaskExecutor exec;
  Queue(exec, player, "a");
  Queue(exec, player, "b");
  EXPECT_EQ(exec.Stop(), 1);
  EXPECT_EQ(player.log, (std::vector<std::string>{"play a", "stop"}));
  // Stop left pending in place, so this call still reaches the executor.
  player.Complete();  // the stopped item still reports its end
  EXPECT_EQ(exec.Current(), nullptr);
  EXPECT_EQ(player.log.size(), 2u) << "the queued item is not started";
  EXPECT_EQ(exec.Queued(), 1u);
}

TEST(TaskQueue, StopWithNothingCurrentOrNotRunningTouchesNoPlayer) {
  FakePlayer player;
  CUpdateTaskExecutor exec;
  EXPECT_EQ(exec.Stop(), 0);
  Task idle(&player);
  EXPECT_EQ(idle.Stop(), 0);
  EXPECT_TRUE(player.log.empty());
}

// A player that completes inside Play drops the running task while its Start
// is still on the stack; the executor keeps it alive until Start returns.
TEST(TaskQueue, APlayerThatCompletesAtOnceStillRunsEveryItemInOrder) {
  FakePlayer player;
  player.completeAtOnce = true;
  CUpdateTaskExecutor exec;
  // This item starts and completes inside AddTask, so "b" is added to a queue that is idle again.
  Queue(exec, player, "a");
  Queue(exec, player, "b");
  EXPECT_EQ(player.log, (std::vector<std::string>{"play a", "play b"}));
  EXPECT_EQ(exec.Current(), nullptr);
}

TEST(TaskQueue, TheExecutorReleasesItsTasksWhenDestroyed) {
  FakePlayer player;
  std::weak_ptr<Task> queued;
  {
    CUpdateTaskExecutor exec;
    // "a" plays and is never completed, which keeps the next task waiting in the queue.
    Queue(exec, player, "a");
    auto task = std::make_shared<Task>(&player);
    task->SetCompletedCallBack(&exec);
    queued = task;
    exec.AddTask(task);
    // From here the test owns no reference, so the weak pointer stays alive only through the
    // executor.
    task.reset();
    EXPECT_FALSE(queued.expired());
  }
  EXPECT_TRUE(queued.expired());
}

}  // namespace
