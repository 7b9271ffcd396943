#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classroom/WebRequest.h"

namespace {

struct Reply {
  long status;
  std::string path;
  std::string text;
  void* user;
};

// The reply text grows in the request's own holder and reaches the callback
// once, with the final status; the holder is freed on every final path
// (the sanitizer build catches a leak or a double free).
TEST(WebRequestTest, HolderCollectsTheReplyUntilTheFinalStatus) {
  for (int final : {3, 4, 5}) {
    SCOPED_TRACE(final);
    CWebRequest web;
    std::vector<Reply> replies;
    UploadReplyCallback callback = [&](long status, const std::string&, const std::string& path,
                                       const std::string& reply, void* user) {
      replies.push_back({status, path, reply, user});
    };
    auto* holder = new std::string("stale");
    char a[] = "{\"code\":";
    char b[] = "0}";
    web.OnUploadNotify(1, "host", "/wx-live/x.json", nullptr, 0, 0, callback, holder, 7);
    web.OnUploadNotify(2, "host", "/wx-live/x.json", a, sizeof(a) - 1, 0, callback, holder, 0);
    web.OnUploadNotify(2, "host", "/wx-live/x.json", b, sizeof(b) - 1, 0, callback, holder, 0);
    EXPECT_TRUE(replies.empty());
    web.OnUploadNotify(final, "host", "/wx-live/x.json", nullptr, 0, 0, callback, holder, 7);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, final);
    EXPECT_EQ(replies[0].path, "/wx-live/x.json");
    EXPECT_EQ(replies[0].text, "{\"code\":0}");
    EXPECT_EQ(replies[0].user, reinterpret_cast<void*>(7));
  }
}

TEST(WebRequestTest, WithoutHolderOnlyCompletionCallsBackAndDiscardFreesTheHolder) {
  CWebRequest web;
  int calls = 0;
  UploadReplyCallback callback = [&](long status, const std::string&, const std::string&, const std::string& reply,
                                     void*) {
    ++calls;
    EXPECT_EQ(status, 3);
    EXPECT_TRUE(reply.empty());
  };
  for (int status : {1, 2, 4, 5, 3}) web.OnUploadNotify(status, "h", "/p", nullptr, 0, 0, callback, nullptr, 0);
  EXPECT_EQ(calls, 1);

  web.OnUploadDiscarded("h", "/p", callback, new std::string("partial"));
  web.OnUploadDiscarded("h", "/p", callback, nullptr);
  web.OnDownloadDiscarded(L"u", L"p", {}, reinterpret_cast<std::intptr_t>(new std::string("x")));
  EXPECT_EQ(calls, 1);
  // An empty callback is allowed.
  web.OnUploadNotify(3, "h", "/p", nullptr, 0, 0, {}, new std::string("r"), 0);
}

}  // namespace
