// Test hooks of the signalling manager.
#pragma once

#include <functional>
#include <memory>

class CRtmHandlerMgr;

namespace signalling_testing {

// Where the callback window finds its manager (empty: the control centre's
// classroom). UI thread.
void SetRtmHandlerMgrSource(std::function<std::shared_ptr<CRtmHandlerMgr>()> source);

}  // namespace signalling_testing
