// Test hooks of the messaging SDK stand-in: the record of calls, scripted
// results, the bus's login rule, and injected events.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rtm_testing {

// Every call of every service, in order, as "op" or "op(arguments)". Tokens
// and App IDs are never recorded.
std::vector<std::string> Calls();
void ClearCalls();

// The next `count` calls of op answer `result` instead of 0 ("initialize",
// "login", "join"), or fail the creation ("create"). For "login" and "join"
// a non-zero `eventCode` lets the call start (answer 0) and the outcome event
// report that failure code instead.
void ScriptResult(const std::string& op, int result, int count = 1, int eventCode = 0);

// Decides a login on the in-process hub from (App ID, token, account): 0
// accepts, anything else is the failure code of the login-failure event.
// Empty: every non-empty account is accepted.
void SetLoginRule(std::function<int(const std::string& appId, const std::string& token, const std::string& account)> rule);

// A connection change for an account logged in on the in-process hub; false
// when that account is not logged in.
bool InjectConnectionState(const std::string& account, int state, int reason);

// Waits (real time, bounded) until every service's event thread has nothing
// queued; false when the limit passed.
bool WaitEventsDrained(unsigned limitMs = 5000);

// Forgets scripts, rules and calls (between tests).
void Reset();

}  // namespace rtm_testing
