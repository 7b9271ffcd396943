// The rewards the service knows for this lesson. Filled by the web API's
// worker and read on the UI thread; m_lock guards the store.
#pragma once

#include "common/AutoLock.h"

class CRewardDataManager {
 public:
  CRewardDataManager();
  virtual ~CRewardDataManager();
  CRewardDataManager(const CRewardDataManager&) = delete;
  CRewardDataManager& operator=(const CRewardDataManager&) = delete;

 private:
  KRV::CAutoCriticalSection m_lock;
};
