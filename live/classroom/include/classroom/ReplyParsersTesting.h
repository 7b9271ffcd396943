// Test hooks of the reply parsers.
#pragma once

namespace webreply {

// The mock students of test mode come once per process; this arms them again.
void RearmMockStudentsForTesting();

}  // namespace webreply
