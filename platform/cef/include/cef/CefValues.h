// Plain values that cross between the browser side and the renderer side:
// list values and process messages.
#pragma once

#include <vector>

#include "cef/CefBase.h"

// Owned by whoever holds it; not shared between threads while being written.
class CefListValue : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefListValue> Create();

  bool IsValid() const { return true; }
  size_t GetSize() const { return items_.size(); }
  bool SetSize(size_t size);
  bool Clear();
  bool Remove(size_t index);
  cef_value_type_t GetType(size_t index) const;

  bool GetBool(size_t index) const;
  int GetInt(size_t index) const;
  double GetDouble(size_t index) const;
  // Empty text for an index that holds no string.
  CefString GetString(size_t index) const;

  bool SetNull(size_t index);
  bool SetBool(size_t index, bool value);
  bool SetInt(size_t index, int value);
  bool SetDouble(size_t index, double value);
  // Grows the list when index is past its end.
  bool SetString(size_t index, const CefString& value);

  CefRefPtr<CefListValue> Copy() const;

 private:
  struct Item {
    cef_value_type_t type = VTYPE_NULL;
    bool b = false;
    int i = 0;
    double d = 0;
    CefString s;
  };
  Item* Slot(size_t index);
  std::vector<Item> items_;
};

// Extra information handed to a new browser (not used by this engine).
class CefDictionaryValue : public virtual CefBaseRefCounted {};

class CefProcessMessage : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefProcessMessage> Create(const CefString& name);

  bool IsValid() const { return true; }
  bool IsReadOnly() const { return false; }
  CefString GetName() const { return name_; }
  CefRefPtr<CefListValue> GetArgumentList() const { return args_; }
  CefRefPtr<CefProcessMessage> Copy() const;
  // The security origin of the script context that sent the message, as
  // the engine knows it ("https://host:port"); empty when unknown. Set by
  // the engine when a renderer-side message is sent, never by a page.
  CefString GetSourceOrigin() const { return sourceOrigin_; }
  void SetSourceOrigin(const CefString& origin) { sourceOrigin_ = origin; }

 private:
  explicit CefProcessMessage(const CefString& name);
  CefString name_;
  CefRefPtr<CefListValue> args_;
  CefString sourceOrigin_;
};
