/*
 * Models script values and contexts in plain C++: a value carries a type and the data for it, and
 * a function value forwards calls to its handler. An object's properties live in a map for lookup,
 * with a separate list of keys in the order they were added; setting and deleting must change both
 * together. Entered contexts form a stack per thread, whose top is the current context, so Enter
 * and Exit have to be paired in nested order.
 */
#include "cef/CefV8.h"

#include <algorithm>

#include "cef/CefBrowser.h"

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() { return new CefV8Value(Type::kUndefined); }
CefRefPtr<CefV8Value> CefV8Value::CreateNull() { return new CefV8Value(Type::kNull); }
CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
  CefRefPtr<CefV8Value> v = new CefV8Value(Type::kBool);
  v->b_ = value;
  return v;
}
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int value) {
  CefRefPtr<CefV8Value> v = new CefV8Value(Type::kInt);
  v->i_ = value;
  return v;
}
CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
  CefRefPtr<CefV8Value> v = new CefV8Value(Type::kDouble);
  v->d_ = value;
  return v;
}
CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  CefRefPtr<CefV8Value> v = new CefV8Value(Type::kString);
  v->s_ = value;
  return v;
}
CefRefPtr<CefV8Value> CefV8Value::CreateObject() { return new CefV8Value(Type::kObject); }
CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler) {
  // No function value is made without a handler, so ExecuteFunction can call the handler without
  // checking it.
  if (!handler) return nullptr;
  CefRefPtr<CefV8Value> v = new CefV8Value(Type::kFunction);
  v->s_ = name;
  v->handler_ = handler;
  return v;
}

bool CefV8Value::HasValue(const CefString& key) const { return properties_.count(key) != 0; }

// A missing key gives a null pointer, not a value of type undefined.
CefRefPtr<CefV8Value> CefV8Value::GetValue(const CefString& key) const {
  auto it = properties_.find(key);
  return it == properties_.end() ? nullptr : it->second.value;
}

// The attribute counts only when the key is new. Setting an existing key swaps the value but keeps
// its first attribute and its place in the key order; a read-only one refuses and keeps its old
// value.
bool CefV8Value::SetValue(const CefString& key, CefRefPtr<CefV8Value> value, cef_v8_propertyattribute_t attribute) {
  if (!IsObject() || !value) return false;
  auto it = properties_.find(key);
  if (it != properties_.end()) {
    if (it->second.attribute & V8_PROPERTY_ATTRIBUTE_READONLY) return false;
    it->second.value = value;
    return true;
  }
  properties_[key] = Property{value, attribute};
  order_.push_back(key);
  return true;
}

bool CefV8Value::DeleteValue(const CefString& key) {
  auto it = properties_.find(key);
  // Deleting a key that is not there counts as success; only a DONTDELETE property makes this
  // fail.
  if (it == properties_.end()) return true;
  if (it->second.attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE) return false;
  properties_.erase(it);
  order_.erase(std::remove(order_.begin(), order_.end(), key), order_.end());
  return true;
}

bool CefV8Value::GetKeys(std::vector<CefString>& keys) const {
  keys = order_;
  return IsObject();
}

cef_v8_propertyattribute_t CefV8Value::GetAttribute(const CefString& key) const {
  auto it = properties_.find(key);
  return it == properties_.end() ? V8_PROPERTY_ATTRIBUTE_NONE : it->second.attribute;
}

// Null means failure: either this is not a function, or the handler set a non-empty exception
// text, which is then kept in exception_ and outweighs any retval. Clearing exception_ first keeps
// an earlier call's error from being taken for this one's.
CefRefPtr<CefV8Value> CefV8Value::ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) {
  exception_ = nullptr;
  if (!IsFunction()) return nullptr;
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  // A handler that does not handle the call leaves it at undefined.
  handler_->Execute(s_, object, arguments, retval, exception);
  if (!exception.empty()) {
    exception_ = new CefV8Exception(exception);
    return nullptr;
  }
  return retval ? retval : CreateUndefined();
}

namespace {
// Contexts entered on this thread, innermost last.
thread_local std::vector<CefV8Context*> t_entered;
}  // namespace

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
  return t_entered.empty() ? nullptr : CefRefPtr<CefV8Context>(t_entered.back());
}

CefV8Context::CefV8Context(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame)
    : browser_(browser), frame_(frame), global_(CefV8Value::CreateObject()) {}

CefV8Context::~CefV8Context() = default;

CefRefPtr<CefBrowser> CefV8Context::GetBrowser() const { return browser_; }
CefRefPtr<CefFrame> CefV8Context::GetFrame() const { return frame_; }

// The stack holds a bare pointer and no reference, so the caller keeps the context alive until its
// Exit. Entering twice needs two exits.
bool CefV8Context::Enter() {
  if (!valid_) return false;
  t_entered.push_back(this);
  return true;
}

// Only the innermost context can leave: after A then B enter, A's Exit returns false until B has
// left. valid_ is not asked, so a context that became invalid while entered can still be taken
// off.
bool CefV8Context::Exit() {
  if (t_entered.empty() || t_entered.back() != this) return false;
  t_entered.pop_back();
  return true;
}
