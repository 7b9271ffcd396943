// The numbered UI command switch of the classroom. Owned by the control
// centre, used on the UI thread. No state yet.
#pragma once

class CClassRoomUILogic {
 public:
  CClassRoomUILogic();
  virtual ~CClassRoomUILogic();
  CClassRoomUILogic(const CClassRoomUILogic&) = delete;
  CClassRoomUILogic& operator=(const CClassRoomUILogic&) = delete;
};
