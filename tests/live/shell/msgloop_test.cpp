#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/SMsgLoopCef.h"
#include "soui/SApp.h"

namespace {

class MsgLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Korvel::SetEngineMessageLoopWork([this] { calls_.push_back("engine"); });
  }
  void TearDown() override { Korvel::SetEngineMessageLoopWork(nullptr); }
  std::vector<std::string> calls_;
};

TEST_F(MsgLoopTest, EachIdleCallRunsOneEngineStepBeforeTheToolkitsIdleWork) {
  for (BOOL toolkitAnswer : {TRUE, FALSE}) {
    calls_.clear();
    Korvel::SMsgLoopCef loop;
    loop.AddIdleHandler([&] {
      calls_.push_back("toolkit");
      return toolkitAnswer;
    });
    EXPECT_EQ(loop.OnIdle(0), toolkitAnswer);
    EXPECT_EQ(loop.OnIdle(1), toolkitAnswer);
    EXPECT_EQ(calls_, (std::vector<std::string>{"engine", "toolkit", "engine", "toolkit"}));
  }
}

TEST_F(MsgLoopTest, WithNoIdleHandlersTheAnswerIsTheToolkitsFalse) {
  Korvel::SMsgLoopCef loop;
  EXPECT_FALSE(loop.OnIdle(5));
  EXPECT_EQ(calls_, std::vector<std::string>{"engine"});
}

TEST_F(MsgLoopTest, FactoryMakesEngineLoopsAndTheLastReleaseDeletesIt) {
  struct Probe : Korvel::SMsgLoopFactory {
    explicit Probe(bool* d) : deleted(d) {}
    ~Probe() override { *deleted = true; }
    bool* deleted;
  };
  bool deleted = false;
  auto* f = new Probe(&deleted);
  EXPECT_EQ(f->RefCount(), 1);
  SOUI::SMessageLoop* loop = nullptr;
  ASSERT_EQ(f->CreateMsgLoop(&loop), S_OK);
  EXPECT_NE(dynamic_cast<Korvel::SMsgLoopCef*>(loop), nullptr);
  f->DestroyMsgLoop(loop);
  f->DestroyMsgLoop(nullptr);
  EXPECT_EQ(f->CreateMsgLoop(nullptr), E_FAIL);
  EXPECT_EQ(f->AddRef(), 2);
  EXPECT_EQ(f->Release(), 1);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(f->Release(), 0);
  EXPECT_TRUE(deleted);
}

TEST_F(MsgLoopTest, TheApplicationKeepsItsOwnReferenceUntilItIsDeleted) {
  bool deleted = false;
  struct Probe : Korvel::SMsgLoopFactory {
    explicit Probe(bool* d) : deleted(d) {}
    ~Probe() override { *deleted = true; }
    bool* deleted;
  };
  auto app = std::make_unique<SOUI::SApplication>(nullptr, nullptr);
  auto* f = new Probe(&deleted);
  app->SetMsgLoopFactory(f);
  f->Release();  // the entry point drops its reference at once
  EXPECT_FALSE(deleted);
  EXPECT_EQ(app->GetMsgLoopFactory(), f);
  app.reset();
  EXPECT_TRUE(deleted);
}

}  // namespace
