// A receiver of numbered commands with one pointer-sized parameter: the UI
// logic's switch, the live window and its layers, containers and inner
// windows. A receiver ignores numbers it does not know and returns 0.
#pragma once

#include <cstdint>

class ICommandHandler {
 public:
  virtual ~ICommandHandler() = default;
  virtual int OnCommand(std::int32_t command, std::intptr_t param) = 0;
};
