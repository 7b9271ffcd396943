// The named-id table of the resource library, for SApplication::InitXmlNamedID.
#pragma once

#include "soui/SResProvider.h"

namespace Korvel {

constexpr int kNamedIdCount = 152;
// kNamedIdCount rows sorted by name in code-unit order.
const SOUI::SNamedID* NamedIdTable();

}  // namespace Korvel
