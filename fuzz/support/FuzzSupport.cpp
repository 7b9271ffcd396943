/*
 * Makes one temporary folder on the first ScratchFolder call, which the static initialiser forces
 * before main, sends the logs below it and registers its removal; Reader cuts inputs by a position
 * that only moves forward.
 */
#include "support/FuzzSupport.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "GLogTesting.h"

namespace fuzz {

namespace {

void RemoveScratch();

std::string MakeScratch() {
  std::error_code ec;
  std::string base = std::filesystem::temp_directory_path(ec).string();
  if (base.empty()) base = "/tmp";
  // mkdtemp overwrites the six X in place, so the string must be writable and end in them.
  std::string folder = base + "/korvel-fuzz-XXXXXX";
  if (!mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  glog_testing::SetLogFolder(folder + "/Logs");
  std::atexit(RemoveScratch);
  return folder;
}

void RemoveScratch() {
  std::error_code ec;
  // With the error_code a failed removal does not throw out of the exit handler.
  std::filesystem::remove_all(ScratchFolder(), ec);
}

}  // namespace

const std::string& ScratchFolder() {
  // Never destroyed: the removal at exit still reads it.
  static const std::string* folder = new std::string(MakeScratch());
  return *folder;
}

std::string Reader::Until(char end) {
  std::string out;
  while (pos_ < size_) {
    const char c = static_cast<char>(data_[pos_++]);
    // The marker is consumed but not returned: "ab;cd" cut at ';' gives "ab" and leaves pos_ at 3.
    if (c == end) break;
    out += c;
  }
  return out;
}

std::string Reader::Rest() {
  std::string out(reinterpret_cast<const char*>(data_) + pos_, size_ - pos_);
  pos_ = size_;
  return out;
}

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz property broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz

namespace {
// Made before the first input, so no log line lands beside the executable.
const bool kScratchMade = !fuzz::ScratchFolder().empty();
}  // namespace
