/*
 * Defines the reward data manager's defaulted constructor and destructor out of line.
 */
#include "rewards/FilesCacheManager.h"
#include "rewards/RequestTaskManager.h"
#include "rewards/RewardDataManager.h"

CRewardDataManager::CRewardDataManager() = default;
CRewardDataManager::~CRewardDataManager() = default;

