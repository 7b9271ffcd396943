// The command handler's services in the live program: the control centre's
// classroom model, UI logic, classroom logic and the live window's slot
// registry, behind the command handler's own interfaces.
#pragma once

#include <memory>

#include "signalling/CommandServices.h"

std::shared_ptr<ICommandServices> MakeControlCenterCommandServices();
