// The adapters own the process-wide engines and pass every call through.
#include <algorithm>

#include "common/LogicTransfer.h"
#include "common/RequestBase.h"
#include "engine_support.h"
#include "transfer_fixture.h"

namespace {

using Statuses = std::vector<int>;

// Adds nothing of its own; the service and its addresses come from the shared fixture.
class LogicTransferTest : public transfer_test::ServiceTest {};

// One object is the sink of both engines.
class BothSink : public RequestBase {
 public:
  // Each override hands its arguments on unchanged to the recording sink of its engine, so the
  // tests can ask the two recorders separately for statuses and discards.
  int OnDownloadNotify(int status, const wchar_t* url, const wchar_t* path, char* data, std::uint64_t length,
                       int progress, DownloadReplyCallback callback, std::intptr_t user) override {
    return downloads.OnDownloadNotify(status, url, path, data, length, progress, callback, user);
  }
  int OnDownloadDiscarded(const wchar_t* url, const wchar_t* path, DownloadReplyCallback callback,
                          std::intptr_t user) override {
    return downloads.OnDownloadDiscarded(url, path, callback, user);
  }
  int OnUploadNotify(int status, const char* host, const char* path, char* data, std::uint64_t length, int progress,
                     UploadReplyCallback callback, void* holder, std::intptr_t user) override {
    return uploads.OnUploadNotify(status, host, path, data, length, progress, callback, holder, user);
  }
  int OnUploadDiscarded(const char* host, const char* path, UploadReplyCallback callback, void* holder) override {
    return uploads.OnUploadDiscarded(host, path, callback, holder);
  }
  // Public so that the tests can read the records directly. The sink has to outlive the engines,
  // which still report to it while they are being destroyed.
  engine_test::DownloadSink downloads;
  engine_test::UploadSink uploads;
};

TEST_F(LogicTransferTest, TheUploaderStartsThreeWorkersAndJoinsThemWhenDestroyed) {
  // Declared before the uploader, whose destructor still sends discard reports here.
  BothSink sink;
  EXPECT_EQ(QXNET::CUpLoader::Instance(), nullptr);
  auto uploader = std::make_unique<CLogicUploader>();
  ASSERT_NE(QXNET::CUpLoader::Instance(), nullptr);
  const std::string host = service_.HttpsHost();
  // Fixes the arguments that don't matter to this test; path and priority vary.
  auto get = [&](const std::string& path, short priority) {
    return uploader->Upload(host.c_str(), &sink, 80, path.c_str(), "", nullptr, nullptr, 0, nullptr, nullptr,
                            priority, 0, 0, false, false);
  };
  // Replies far slower than the abort of a stopping engine.
  const std::string path = "/echo?key=three&delay_ms=20000&n=";
  EXPECT_EQ(get(path + "1", 8), 1);
  // The same path while the first request is pending is refused with 0 and leaves no status of its
  // own, which is why path 1 later shows a single 1.
  EXPECT_EQ(get(path + "1", 8), 0) << "a dropped duplicate";
  EXPECT_EQ(get(path + "2", 7), 1);
  EXPECT_EQ(get(path + "3", 7), 1);
  // All three run at once, one per worker.
  EXPECT_TRUE(WaitForActive("three", 3));
  uploader.reset();
  EXPECT_EQ(QXNET::CUpLoader::Instance(), nullptr);
  // The destructor aborted the running requests and waited for the workers:
  // each was started, got no reply and is reported discarded before it
  // returned.
  std::vector<std::string> expected;
  for (int n = 1; n <= 3; ++n) {
    // A lone 1 means started and nothing after it: no reply and no final status arrived.
    EXPECT_EQ(sink.uploads.Statuses(path + std::to_string(n)), (Statuses{1}));
    expected.push_back(path + std::to_string(n));
  }
  std::vector<std::string> discarded = sink.uploads.Discarded();
  // The workers end in no fixed order, so the discards are sorted; the expected list is already in
  // order.
  std::sort(discarded.begin(), discarded.end());
  EXPECT_EQ(discarded, expected);
}

TEST_F(LogicTransferTest, TheDownloaderPassesBothFormsThrough) {
  BothSink sink;
  {
    CLogicDownloader downloader;
    ASSERT_NE(QXNET::CDownLoader::Instance(), nullptr);
    // The half-second delay keeps the first download running while its duplicate is offered.
    const std::wstring a = transfer_test::Utf8Wide(Url("/gen/64?delay_ms=500")), b = transfer_test::Utf8Wide(Url("/gen/65"));
    EXPECT_EQ(downloader.AddTask(a.c_str(), L"", (dir_ / "a").wstring().c_str(), &sink, nullptr, 1, 8, 0), 1);
    // Still running (the service holds its reply back): a duplicate.
    EXPECT_EQ(downloader.AddTask(a.c_str(), L"", (dir_ / "a").wstring().c_str(), &sink, nullptr, 1, 8, 0), 0);
    // The longer form takes an extra request header. The plain download ends with status 3 and
    // this one with 9, which shows that the header got through to the service.
    EXPECT_EQ(downloader.AddTask(b.c_str(), L"", (dir_ / "b").wstring().c_str(),
                                 "If-Modified-Since: Wed, 01 Jan 2025 00:00:00 GMT", &sink, nullptr, 2, 7, 0),
              1);
    ASSERT_TRUE(sink.downloads.WaitFinals(2));
    EXPECT_EQ(sink.downloads.Statuses(Url("/gen/64?delay_ms=500")), (Statuses{1, 3}));
    EXPECT_EQ(sink.downloads.Statuses(Url("/gen/65")), (Statuses{1, 9}));
    // Both requests are finished by now, so there is no worker to reset and nothing waiting to
    // cancel, and both calls return 0.
    EXPECT_EQ(downloader.ResetWorker(a.c_str()), 0);
    EXPECT_EQ(downloader.CancelWaiting(), 0);
  }
  // Leaving the block destroyed the adapter, and the process-wide instance went with it.
  EXPECT_EQ(QXNET::CDownLoader::Instance(), nullptr);
}

}  // namespace
