// The records the animation, tip and toast players show, handed to the live
// window as heap records of host commands 46, 47, 49 and 51 (the receiver
// frees them).
#pragma once

#include <cstdint>
#include <string>

// One animation to play. flags: 4 asks for the own star count when the
// animation stops, 16 shows the mask; 1, 2 and 8 are read by nothing.
struct sAnimationInfo {
  std::int32_t showTimeMs = 5000;
  std::uint32_t flags = 3;
  std::wstring animationPath;
  std::wstring audioPath;
  std::wstring comment;
};

// One toast: how long it shows and its text.
struct _ToastMsgData {
  std::int32_t showTimeMs = 0;
  std::wstring text;
};
