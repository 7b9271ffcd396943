/*
 * Holds key=value pairs parsed from separated text and writes them back in the same form. Set
 * changes only the map; the stored text is rebuilt when ToString runs. An empty separator becomes
 * a comma.
 */
#include "common/ParamMap.h"

namespace {

std::wstring UsableSeparator(const std::wstring& separator) { return separator.empty() ? L"," : separator; }

}  // namespace

ParamMap::ParamMap(const std::wstring& text, const std::wstring& separator)
    : m_separator(UsableSeparator(separator)), m_text(text) {
  if (!text.empty()) Parse(text, m_separator);
}

ParamMap::~ParamMap() = default;

// Replaces the earlier content. Items lacking a key or a value are skipped, and the first '='
// splits, so "a=1,b=,=3,c=x=y" keeps a as "1" and c as "x=y". A repeated key keeps its last value.
void ParamMap::Parse(const std::wstring& text, const std::wstring& separator) {
  m_map.clear();
  m_separator = UsableSeparator(separator);
  m_text = text + m_separator;
  std::size_t pos = 0;
  while (pos < m_text.size()) {
    std::size_t end = m_text.find(m_separator, pos);
    if (end == std::wstring::npos) end = m_text.size();
    const std::wstring item = m_text.substr(pos, end - pos);
    const std::size_t eq = item.find(L'=');
    if (eq != std::wstring::npos && eq != 0 && eq + 1 != item.size()) {
      m_map[item.substr(0, eq)] = item.substr(eq + 1);
    }
    pos = end + m_separator.size();
  }
}

std::wstring ParamMap::ToString() {
  m_text.clear();
  for (const auto& [key, value] : m_map) {
    m_text += key;
    m_text += L'=';
    m_text += value;
    m_text += m_separator;
  }
  return m_text;
}

std::wstring ParamMap::Get(const std::wstring& key) const {
  if (key.empty()) return std::wstring();
  auto it = m_map.find(key);
  return it == m_map.end() ? std::wstring() : it->second;
}

// Refuses keys and values that would break the text form. An empty result means refused, new key
// or empty previous value.
std::wstring ParamMap::Set(const std::wstring& key, const std::wstring& value) {
  if (key.empty() || key.find(L'=') != std::wstring::npos || key.find(m_separator) != std::wstring::npos ||
      value.find(m_separator) != std::wstring::npos) {
    return std::wstring();
  }
  std::wstring previous;
  auto it = m_map.find(key);
  if (it != m_map.end()) {
    previous = it->second;
    it->second = value;
  } else {
    m_map.emplace(key, value);
  }
  return previous;
}
