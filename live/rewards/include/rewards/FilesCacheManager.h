// The cache of downloaded reward files. Its downloads report on the download
// engine's workers; m_lock guards the cache root and the pending downloads.
#pragma once

#include <string>

#include "common/AutoLock.h"

class CFilesCacheManager {
 public:
  CFilesCacheManager();
  virtual ~CFilesCacheManager();
  CFilesCacheManager(const CFilesCacheManager&) = delete;
  CFilesCacheManager& operator=(const CFilesCacheManager&) = delete;

 private:
  KRV::CAutoCriticalSection m_lock;
  std::wstring m_cacheRoot;
};
