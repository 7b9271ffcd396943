// Key=value items, each followed by a separator, as an ordered map and back.
// Not locked: one thread uses an object at a time.
#pragma once

#include <map>
#include <string>

class ParamMap {
 public:
  // An empty separator would never end an item; "," is used instead.
  explicit ParamMap(const std::wstring& text = std::wstring(), const std::wstring& separator = L",");
  ~ParamMap();

  void Parse(const std::wstring& text, const std::wstring& separator);
  std::wstring ToString();
  std::wstring Get(const std::wstring& key) const;
  // Returns the previous value. Refused (empty result, nothing changed): an
  // empty key, a key holding "=" or the separator, a value holding the
  // separator, since the text has no escaping and such an item would turn
  // into other items when read back.
  std::wstring Set(const std::wstring& key, const std::wstring& value);

 private:
  std::wstring m_separator;
  std::wstring m_text;
  std::map<std::wstring, std::wstring> m_map;
};
