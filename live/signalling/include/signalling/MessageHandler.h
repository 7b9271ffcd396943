// The live program's end of the classroom command protocol. Owned by the
// control centre; no state and no thread yet.
#pragma once

#include <string>

class CMessageHandler {
 public:
  CMessageHandler();
  ~CMessageHandler();
  CMessageHandler(const CMessageHandler&) = delete;
  CMessageHandler& operator=(const CMessageHandler&) = delete;

  // The heartbeat command the signalling manager sends on its heartbeat
  // threads; any thread. Only its command type and empty parameters yet.
  std::string BuildHeartBeat() const;
};
