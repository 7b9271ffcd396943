#include "SettingsFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    entries.emplace_back(key, value);
    return;
  }
  sections_.push_back({section, {{key, value}}});
}

std::string SettingsFile::Text() const {
  std::string text = "; written by korvel_local_service for this run\n";
  for (const auto& [name, entries] : sections_) {
    text += "[" + name + "]\n";
    for (const auto& [k, v] : entries) text += k + "=" + v + "\n";
  }
  return text;
}

bool SettingsFile::Write(const std::string& path, std::string& error) const {
  const std::string temp = path + ".tmp" + std::to_string(getpid());
  std::FILE* file = std::fopen(temp.c_str(), "w");
  if (!file) {
    error = "cannot write the settings file " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string text = Text();
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot write the settings file " + path + ": " + std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace service
