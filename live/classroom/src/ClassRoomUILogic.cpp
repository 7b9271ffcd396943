#include "classroom/ClassRoomUILogic.h"

CClassRoomUILogic::CClassRoomUILogic() = default;
CClassRoomUILogic::~CClassRoomUILogic() = default;
