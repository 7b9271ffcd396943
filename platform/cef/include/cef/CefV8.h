// Script values, contexts and native function handlers of the renderer side.
// A context is made for every frame's document; its global object holds what
// the page and the program put on the window object.
#pragma once

#include <map>
#include <vector>

#include "cef/CefBase.h"

class CefBrowser;
class CefFrame;
class CefV8Value;
class CefV8Context;

using CefV8ValueList = std::vector<CefRefPtr<CefV8Value>>;

class CefV8Exception : public virtual CefBaseRefCounted {
 public:
  explicit CefV8Exception(const CefString& message) : message_(message) {}
  CefString GetMessage() const { return message_; }

 private:
  CefString message_;
};

class CefV8Handler : public virtual CefBaseRefCounted {
 public:
  // A page called a function bound to this handler. Returns whether it was
  // handled; retval and exception may be set.
  virtual bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                       CefRefPtr<CefV8Value>& retval, CefString& exception) = 0;
};

// Renderer thread only.
class CefV8Value : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefV8Value> CreateUndefined();
  static CefRefPtr<CefV8Value> CreateNull();
  static CefRefPtr<CefV8Value> CreateBool(bool value);
  static CefRefPtr<CefV8Value> CreateInt(int value);
  static CefRefPtr<CefV8Value> CreateDouble(double value);
  static CefRefPtr<CefV8Value> CreateString(const CefString& value);
  static CefRefPtr<CefV8Value> CreateObject();
  static CefRefPtr<CefV8Value> CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler);

  bool IsValid() const { return true; }
  bool IsUndefined() const { return type_ == Type::kUndefined; }
  bool IsNull() const { return type_ == Type::kNull; }
  bool IsBool() const { return type_ == Type::kBool; }
  bool IsInt() const { return type_ == Type::kInt; }
  bool IsDouble() const { return type_ == Type::kInt || type_ == Type::kDouble; }
  bool IsString() const { return type_ == Type::kString; }
  bool IsObject() const { return type_ == Type::kObject || type_ == Type::kFunction; }
  bool IsFunction() const { return type_ == Type::kFunction; }
  bool IsSame(CefRefPtr<CefV8Value> that) const { return that.get() == this; }

  bool GetBoolValue() const { return b_; }
  int GetIntValue() const { return i_; }
  double GetDoubleValue() const { return type_ == Type::kInt ? i_ : d_; }
  // Empty text for a value that is not a string.
  CefString GetStringValue() const { return type_ == Type::kString ? s_ : CefString(); }

  // Object properties.
  bool HasValue(const CefString& key) const;
  CefRefPtr<CefV8Value> GetValue(const CefString& key) const;
  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, cef_v8_propertyattribute_t attribute);
  bool DeleteValue(const CefString& key);
  bool GetKeys(std::vector<CefString>& keys) const;
  cef_v8_propertyattribute_t GetAttribute(const CefString& key) const;

  // Functions.
  CefString GetFunctionName() const { return type_ == Type::kFunction ? s_ : CefString(); }
  CefRefPtr<CefV8Handler> GetFunctionHandler() const { return handler_; }
  // Calls the function as a page would; null when it raised an exception or
  // is not a function.
  CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments);
  bool HasException() const { return exception_ != nullptr; }
  CefRefPtr<CefV8Exception> GetException() const { return exception_; }
  bool ClearException() {
    exception_ = nullptr;
    return true;
  }

 private:
  enum class Type { kUndefined, kNull, kBool, kInt, kDouble, kString, kObject, kFunction };
  struct Property {
    CefRefPtr<CefV8Value> value;
    cef_v8_propertyattribute_t attribute = V8_PROPERTY_ATTRIBUTE_NONE;
  };
  explicit CefV8Value(Type type) : type_(type) {}

  Type type_;
  bool b_ = false;
  int i_ = 0;
  double d_ = 0;
  CefString s_;
  CefRefPtr<CefV8Handler> handler_;
  std::map<CefString, Property> properties_;
  std::vector<CefString> order_;
  CefRefPtr<CefV8Exception> exception_;
};

// One script context per frame document. Renderer thread only.
class CefV8Context : public virtual CefBaseRefCounted {
 public:
  // The context whose script is running, or null outside script.
  static CefRefPtr<CefV8Context> GetCurrentContext();
  static CefRefPtr<CefV8Context> GetEnteredContext() { return GetCurrentContext(); }
  static bool InContext() { return GetCurrentContext() != nullptr; }

  CefV8Context(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);
  ~CefV8Context() override;

  bool IsValid() const { return valid_; }
  void Invalidate() { valid_ = false; }
  CefRefPtr<CefBrowser> GetBrowser() const;
  CefRefPtr<CefFrame> GetFrame() const;
  CefRefPtr<CefV8Value> GetGlobal() const { return global_; }
  bool Enter();
  bool Exit();
  bool IsSame(CefRefPtr<CefV8Context> that) const { return that.get() == this; }
  // The security origin of the context's document as the engine reports it
  // ("https://host:port", "null" for an opaque one); empty when unknown.
  // It follows the document, not the frame's address: an about:blank frame
  // has its creator's origin.
  CefString GetOrigin() const { return origin_; }
  void SetOrigin(const CefString& origin) { origin_ = origin; }

 private:
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<CefFrame> frame_;
  CefRefPtr<CefV8Value> global_;
  bool valid_ = true;
  CefString origin_;
};
