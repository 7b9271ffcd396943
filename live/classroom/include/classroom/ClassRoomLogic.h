// The classroom's flow: class entry, media and signalling. Owned and used on
// the UI thread. Holds nothing yet: the media and signalling managers it will
// own come with their own layers.
#pragma once

class CClassRoomLogic {
 public:
  CClassRoomLogic();
  virtual ~CClassRoomLogic();
  CClassRoomLogic(const CClassRoomLogic&) = delete;
  CClassRoomLogic& operator=(const CClassRoomLogic&) = delete;
};
