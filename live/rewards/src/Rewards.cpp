#include "rewards/FilesCacheManager.h"
#include "rewards/RequestTaskManager.h"
#include "rewards/RewardDataManager.h"

CRewardDataManager::CRewardDataManager() = default;
CRewardDataManager::~CRewardDataManager() = default;

CFilesCacheManager::CFilesCacheManager() = default;
CFilesCacheManager::~CFilesCacheManager() = default;

CRequestTaskManager::CRequestTaskManager() = default;
CRequestTaskManager::~CRequestTaskManager() = default;
