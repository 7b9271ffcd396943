// The settings file the service writes for the programs (--settings): the
// form of the programs' service settings file ("korvel_service.ini": section
// "service" with ops_host, web_host, ca_bundle), so a program finds the
// service and its CA with no other change. Other parts of the service add
// their own keys (the hub's socket, the websocket proof settings) with Set
// before main writes the file. Main thread only.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace service {

class SettingsFile {
 public:
  // A later Set of the same section and key replaces the value.
  void Set(const std::string& section, const std::string& key, const std::string& value);
  std::string Text() const;
  // Writes the whole file at once (a temporary file renamed over it), so a
  // program never reads half of it.
  bool Write(const std::string& path, std::string& error) const;

 private:
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> sections_;
};

}  // namespace service
