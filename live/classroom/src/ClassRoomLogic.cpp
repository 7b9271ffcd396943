#include "classroom/ClassRoomLogic.h"

CClassRoomLogic::CClassRoomLogic() = default;
CClassRoomLogic::~CClassRoomLogic() = default;
