// The classroom's view of the live window's video sizes: the layout metrics
// and the slot registry, both process-wide and never gone.
#pragma once

#include <memory>

#include "classroom/ClassRoomVideoSizes.h"

std::shared_ptr<IClassRoomVideoSizes> MakeLiveWindowVideoSizes();
