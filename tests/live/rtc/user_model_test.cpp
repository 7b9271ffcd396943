/*
 * Checks that a user model starts with its uid and all else at zero, and that going online and
 * offline leaves the frame flag alone.
 */
#include <gtest/gtest.h>

#include <memory>

#include "rtc/RtcUserModel.h"

namespace {

TEST(RtcUserModelTest, StartsWithItsUidAndEverythingElseZeroAndOnlineDoesNotTouchFrames) {
  auto user = std::make_shared<CRtcUserModel>(7);
  EXPECT_EQ(user->GetUid(), 7u);
  EXPECT_FALSE(user->HasFirstLocalVideoFrame() || user->HasFirstRemoteVideoFrame() || user->IsOnline() ||
               user->GetFlagA() || user->GetFlagB());
  EXPECT_EQ(user->GetValueA() + user->GetValueB() + user->GetValueC() + user->GetValueD(), 0);
  // The setters return the model, so they can be chained.
  user->SetFirstRemoteVideoFrame(true).SetOnline(true);
  user->SetOnline(false);
  EXPECT_FALSE(user->IsOnline());
  EXPECT_TRUE(user->HasFirstRemoteVideoFrame());
}

}  // namespace
