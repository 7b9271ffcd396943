// Test hooks of the log upload: a fixed wall clock and the folder that
// stands in for the executable's.
#pragma once

#include <ctime>
#include <string>

namespace log_upload_testing {

// Archive names and temp-file ages read this time (0: the real clock again).
void SetNow(std::time_t now);
// Uploads gather from and stage below this folder instead of the
// executable's (empty: the executable's again). Set while no upload runs.
void SetBaseFolder(const std::wstring& folder);

}  // namespace log_upload_testing
