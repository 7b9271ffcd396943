/*
 * Keeps object factories by type and name and creates objects from them. The manager stores
 * clones, so callers may pass temporaries.
 */
#include "soui/SFactory.h"

namespace SOUI {

// Without replace, a taken key returns false and keeps its factory. With it, the old factory is
// deleted, so pointers from Find become invalid.
bool SObjectFactoryMgr::RegisterFactory(const SObjectFactory& factory, bool replace) {
  auto key = std::make_pair(factory.Type(), SStringW(factory.Name()));
  auto it = factories_.find(key);
  if (it != factories_.end() && !replace) return false;
  factories_[key].reset(factory.Clone());
  return true;
}

bool SObjectFactoryMgr::UnregisterFactory(int type, const SStringW& name) {
  return factories_.erase(std::make_pair(type, name)) != 0;
}

const SObjectFactory* SObjectFactoryMgr::Find(int type, const SStringW& name) const {
  auto it = factories_.find(std::make_pair(type, name));
  return it == factories_.end() ? nullptr : it->second.get();
}

IObject* SObjectFactoryMgr::CreateObject(int type, const SStringW& name) const {
  const SObjectFactory* f = Find(type, name);
  return f ? f->NewObject() : nullptr;
}

// Built on first use, so start-up order does not matter.
SObjectFactoryMgr& ObjectFactories() {
  static SObjectFactoryMgr mgr;
  return mgr;
}

}  // namespace SOUI
