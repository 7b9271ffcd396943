// Helpers shared by the fuzz targets: a scratch folder of the process, logs
// kept out of the build tree, and a reader that cuts one input into parts.
// A target runs its inputs one at a time on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// A fresh folder for this process, removed at exit; the logs go below it.
const std::string& ScratchFolder();

// Cuts an input into pieces: fixed-size numbers from the front, texts ended
// by a marker byte, and whatever is left.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Up to the next `end` byte (not included) or the end of the input.
  std::string Until(char end);
  std::string Rest();
  bool Empty() const { return pos_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Stops the process the way a sanitizer would, so a broken property is a
// finding and not a silent pass.
[[noreturn]] void Fail(const char* what);

}  // namespace fuzz

#define FUZZ_CHECK(cond)                     \
  do {                                       \
    if (!(cond)) ::fuzz::Fail(#cond);        \
  } while (0)
