/*
 * Collects settings in memory and writes them as one INI text. Sections and keys keep the order in
 * which they were first set, so equal calls give an equal file.
 */
#include "SettingsFile.h"

#include <cerrno>
#include <cstring>

#include "files/SafeFiles.h"

namespace service {

void SettingsFile::Set(const std::string& section, const std::string& key, const std::string& value) {
  for (auto& [name, entries] : sections_) {
    if (name != section) continue;
    for (auto& [k, v] : entries) {
      if (k == key) {
        v = value;
        return;
      }
    }
    // The section exists but the key is new. Returning here keeps the code below the loop for
    // sections not seen yet.
    entries.emplace_back(key, value);
    return;
  }
  sections_.push_back({section, {{key, value}}});
}

// Values are written as they are, without quoting, so a line break in one would start a new line
// of the file.
std::string SettingsFile::Text() const {
  std::string text = "; written by korvel_local_service for this run\n";
  for (const auto& [name, entries] : sections_) {
    text += "[" + name + "]\n";
    for (const auto& [k, v] : entries) text += k + "=" + v + "\n";
  }
  return text;
}

bool SettingsFile::Write(const std::string& path, std::string& error) const {
  if (files::SaveFile(path, Text(), 0644)) return true;
  // errno is read right after the failed save, before another call can change it.
  error = "cannot write the settings file " + path + ": " + std::strerror(errno);
  return false;
}

}  // namespace service
