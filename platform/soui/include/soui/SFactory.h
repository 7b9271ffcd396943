// Factory registry: makes toolkit objects by (object type, XML name).
#pragma once

#include <map>
#include <memory>

#include "soui/SObject.h"

namespace SOUI {

class SObjectFactory {
 public:
  virtual ~SObjectFactory() = default;
  virtual IObject* NewObject() const = 0;
  virtual const wchar_t* Name() const = 0;
  virtual const wchar_t* BaseClassName() const = 0;
  virtual int Type() const = 0;
  virtual SObjectFactory* Clone() const = 0;
};

// new T() with T's class statics.
template <class T>
class TplSObjectFactory : public SObjectFactory {
 public:
  IObject* NewObject() const override { return new T(); }
  const wchar_t* Name() const override { return T::GetClassName(); }
  const wchar_t* BaseClassName() const override { return T::BaseClassName(); }
  int Type() const override { return T::GetClassType(); }
  SObjectFactory* Clone() const override { return new TplSObjectFactory<T>(); }
};

// Owns clones of the factories given to it. UI thread only.
class SObjectFactoryMgr {
 public:
  // Keeps a clone; with replace false the first registration of a (type,
  // name) wins and a later one returns false, leaving the registry unchanged.
  bool RegisterFactory(const SObjectFactory& factory, bool replace = false);
  bool UnregisterFactory(int type, const SStringW& name);
  // A new object (one reference) or null for an unknown name.
  IObject* CreateObject(int type, const SStringW& name) const;
  const SObjectFactory* Find(int type, const SStringW& name) const;
  size_t Count() const { return factories_.size(); }
  template <class T>
  bool Register(bool replace = false) { return RegisterFactory(TplSObjectFactory<T>(), replace); }

 private:
  std::map<std::pair<int, SStringW>, std::unique_ptr<SObjectFactory>> factories_;
};

// The registry of the process (the application's).
SObjectFactoryMgr& ObjectFactories();

}  // namespace SOUI
