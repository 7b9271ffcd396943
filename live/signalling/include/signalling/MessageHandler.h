// The live program's end of the classroom command protocol. Owned by the
// control centre; no state and no thread yet.
#pragma once

class CMessageHandler {
 public:
  CMessageHandler();
  ~CMessageHandler();
  CMessageHandler(const CMessageHandler&) = delete;
  CMessageHandler& operator=(const CMessageHandler&) = delete;
};
