// The main client's version resource (its file version).
#pragma once

#include "win32/fileversion.h"

namespace KorvelClient {

inline constexpr int kClientFileVersion[4] = {1, 0, 0, 0};
extern const VS_FIXEDFILEINFO kClientFileVersionResource;

}  // namespace KorvelClient
