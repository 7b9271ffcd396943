// Requests waiting for a reply on behalf of the rewards. m_lock guards the
// task list.
#pragma once

#include "common/AutoLock.h"

class CRequestTaskManager {
 public:
  CRequestTaskManager();
  virtual ~CRequestTaskManager();
  CRequestTaskManager(const CRequestTaskManager&) = delete;
  CRequestTaskManager& operator=(const CRequestTaskManager&) = delete;

 private:
  KRV::CAutoCriticalSection m_lock;
};
