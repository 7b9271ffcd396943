// What travels between a member and the hub: a type ("rtc.join") with named
// numbers and texts. On a socket each message is one line of JSON.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace mediahub {

struct Message {
  std::string type;
  std::map<std::string, std::int64_t> ints;
  std::map<std::string, std::string> texts;

  Message() = default;
  explicit Message(std::string t) : type(std::move(t)) {}

  Message& Set(const std::string& key, std::int64_t value) {
    ints[key] = value;
    return *this;
  }
  Message& SetText(const std::string& key, std::string value) {
    texts[key] = std::move(value);
    return *this;
  }
  std::int64_t Int(const std::string& key, std::int64_t fallback = 0) const {
    auto it = ints.find(key);
    return it == ints.end() ? fallback : it->second;
  }
  std::string Text(const std::string& key) const {
    auto it = texts.find(key);
    return it == texts.end() ? std::string() : it->second;
  }
  bool HasInt(const std::string& key) const { return ints.count(key) != 0; }
};

// The largest encoded message a socket end accepts; a longer line ends the
// connection.
constexpr std::size_t kMaxMessageBytes = 64 * 1024;

// One line of JSON without its newline.
std::string EncodeMessage(const Message& message);
// False for text that is not a message (not JSON, no type, wrong kinds).
bool DecodeMessage(const std::string& line, Message& out);

}  // namespace mediahub
