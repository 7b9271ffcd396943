// Object model of the toolkit: reference counting, class statics (XML name,
// base name, object type) and attribute handling from markup.
#pragma once

#include <pugixml.hpp>

#include <atomic>
#include <cwchar>

#include "soui/SDef.h"

namespace SOUI {

// Reference counting: a new object has the count 1; the final release deletes it.
struct IObjRef {
  virtual ~IObjRef() = default;
  virtual long AddRef() = 0;
  virtual long Release() = 0;
  virtual void OnFinalRelease() = 0;
};

// Counts are interlocked, so references may be dropped on any thread.
template <class T>
class TObjRefImpl : public T {
 public:
  long AddRef() override { return InterlockedIncrement(&ref_); }
  long Release() override {
    long n = InterlockedDecrement(&ref_);
    if (n == 0) OnFinalRelease();
    return n;
  }
  void OnFinalRelease() override { delete this; }
  long RefCount() const { return ref_; }

 protected:
  volatile LONG ref_ = 1;
};

// Smart pointer that holds one reference.
template <class T>
class SAutoRefPtr {
 public:
  SAutoRefPtr() = default;
  SAutoRefPtr(T* p) : p_(p) { if (p_) p_->AddRef(); }  // NOLINT(google-explicit-constructor)
  SAutoRefPtr(const SAutoRefPtr& o) : p_(o.p_) { if (p_) p_->AddRef(); }
  ~SAutoRefPtr() { if (p_) p_->Release(); }
  SAutoRefPtr& operator=(const SAutoRefPtr& o) { reset(o.p_); return *this; }
  SAutoRefPtr& operator=(T* p) { reset(p); return *this; }
  void reset(T* p = nullptr) {
    if (p) p->AddRef();
    if (p_) p_->Release();
    p_ = p;
  }
  // Takes over a reference the caller already holds.
  void Attach(T* p) { if (p_) p_->Release(); p_ = p; }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  operator T*() const { return p_; }  // NOLINT(google-explicit-constructor)

 private:
  T* p_ = nullptr;
};

// Class statics of a toolkit class: its XML name, its base's name and its
// object type. A class without a macro of its own inherits all three.
#define SOUI_CLASS_NAME_EX(theclass, basecls, classname, clsType)                                  \
 public:                                                                                           \
  static const wchar_t* GetClassName() { return classname; }                                       \
  static const wchar_t* BaseClassName() { return basecls::GetClassName(); }                        \
  static int GetClassType() { return clsType; }                                                    \
  const wchar_t* GetObjectClass() const override { return classname; }                             \
  bool IsClass(const wchar_t* name) const override {                                               \
    return std::wcscmp(name, classname) == 0 || basecls::IsClass(name);                            \
  }                                                                                                \
  int GetObjectType() const override { return clsType; }

#define SOUI_CLASS_NAME(theclass, basecls, classname) \
  SOUI_CLASS_NAME_EX(theclass, basecls, classname, basecls::GetClassType())

// Base of every markup-configurable object.
struct IObject : IObjRef {
  static const wchar_t* GetClassName() { return L"object"; }
  static const wchar_t* BaseClassName() { return L""; }
  static int GetClassType() { return None; }
  virtual const wchar_t* GetObjectClass() const { return L"object"; }
  virtual bool IsClass(const wchar_t* name) const { return std::wcscmp(name, L"object") == 0; }
  virtual int GetObjectType() const { return None; }

  // Applies one attribute; loading is true while markup is read.
  virtual HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) = 0;
  // Applies every attribute of the node, then its children.
  virtual BOOL InitFromXml(pugi::xml_node node) = 0;
  // Called after the attributes of InitFromXml.
  virtual void OnInitFinished(pugi::xml_node) {}
  // After-attribute step: sees each handled attribute's result.
  virtual HRESULT AfterAttribute(const SStringW&, const SStringW&, BOOL, HRESULT hr) { return hr; }
  virtual int GetID() const { return 0; }
  virtual SStringW GetName() const { return SStringW(); }
};

// Default attribute handling: nothing is known; unknown attributes are ignored.
template <class T = IObject>
class SObjectImpl : public TObjRefImpl<T> {
 public:
  HRESULT SetAttribute(const SStringW&, const SStringW&, BOOL) override { return E_ATTR_NOT_HANDLED; }
  BOOL InitFromXml(pugi::xml_node node) override {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      this->SetAttribute(FromUtf8(a.name()), FromUtf8(a.value()), TRUE);
    }
    this->OnInitFinished(node);
    return TRUE;
  }
};

using SObject = IObject;

}  // namespace SOUI
