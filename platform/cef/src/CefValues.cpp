/*
 * Holds typed argument lists and the named messages that carry them. Getters check the slot's type
 * first and fall back to a default on a mismatch or an index past the end, while setters grow the
 * list as needed. Copies get a list of their own, so changing one message's arguments leaves the
 * other's alone.
 */
#include "cef/CefValues.h"

CefRefPtr<CefListValue> CefListValue::Create() { return new CefListValue(); }

bool CefListValue::SetSize(size_t size) {
  items_.resize(size);
  return true;
}

bool CefListValue::Clear() {
  items_.clear();
  return true;
}

bool CefListValue::Remove(size_t index) {
  if (index >= items_.size()) return false;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

// The getters rely on VTYPE_INVALID for an index past the end: it matches none of their types, so
// they never touch items_ there.
cef_value_type_t CefListValue::GetType(size_t index) const {
  return index < items_.size() ? items_[index].type : VTYPE_INVALID;
}

bool CefListValue::GetBool(size_t index) const {
  return GetType(index) == VTYPE_BOOL && items_[index].b;
}
int CefListValue::GetInt(size_t index) const { return GetType(index) == VTYPE_INT ? items_[index].i : 0; }
double CefListValue::GetDouble(size_t index) const {
  cef_value_type_t t = GetType(index);
  return t == VTYPE_DOUBLE ? items_[index].d : t == VTYPE_INT ? items_[index].i : 0.0;
}
CefString CefListValue::GetString(size_t index) const {
  return GetType(index) == VTYPE_STRING ? items_[index].s : CefString();
}

// Writing index 4 of a two-item list makes it five long, with default items at 2 and 3. The slot
// is reset so nothing of its former type remains. The pointer holds only until items_ next changes
// size, so setters use it at once.
CefListValue::Item* CefListValue::Slot(size_t index) {
  if (index >= items_.size()) items_.resize(index + 1);
  items_[index] = Item();
  return &items_[index];
}

bool CefListValue::SetNull(size_t index) {
  Slot(index)->type = VTYPE_NULL;
  return true;
}
bool CefListValue::SetBool(size_t index, bool value) {
  Item* it = Slot(index);
  it->type = VTYPE_BOOL, it->b = value;
  return true;
}
bool CefListValue::SetInt(size_t index, int value) {
  Item* it = Slot(index);
  it->type = VTYPE_INT, it->i = value;
  return true;
}
bool CefListValue::SetDouble(size_t index, double value) {
  Item* it = Slot(index);
  it->type = VTYPE_DOUBLE, it->d = value;
  return true;
}
bool CefListValue::SetString(size_t index, const CefString& value) {
  Item* it = Slot(index);
  it->type = VTYPE_STRING, it->s = value;
  return true;
}

CefRefPtr<CefListValue> CefListValue::Copy() const {
  CefRefPtr<CefListValue> copy = Create();
  copy->items_ = items_;
  return copy;
}

CefProcessMessage::CefProcessMessage(const CefString& name) : name_(name), args_(CefListValue::Create()) {}

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) { return new CefProcessMessage(name); }

CefRefPtr<CefProcessMessage> CefProcessMessage::Copy() const {
  CefRefPtr<CefProcessMessage> copy = Create(name_);
  // Create has given the copy an empty list; it is replaced by a copy of the arguments, not by a
  // shared pointer.
  copy->args_ = args_->Copy();
  copy->sourceOrigin_ = sourceOrigin_;
  return copy;
}
