// What the reward tasks reach of the program: the reward store, the file
// cache and the hand-over of an animation to the live window. The control
// centre sets them once at start-up (tests set their own); any thread reads
// a copy.
#pragma once

#include <functional>
#include <string>

#include "rewards/AnimationRecords.h"

class CRewardDataManager;
class CFilesCacheManager;

struct RewardServices {
  CRewardDataManager* data = nullptr;
  CFilesCacheManager* cache = nullptr;
  // Takes the heap record (shows it, or frees it).
  std::function<void(sAnimationInfo*)> showThumbupAni;
  // Plays a sound file once through the RTC engine (UI thread).
  std::function<void(const std::wstring& path)> playAudio;
  // Asks for the own student's star count and plays the star on the reply (UI thread).
  std::function<void()> queryOwnStarCount;
};

void SetRewardServices(RewardServices services);
RewardServices GetRewardServices();
