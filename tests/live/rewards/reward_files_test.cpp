// The reward file cache, the reward store's prefetch and the request chains:
// through a recording downloader for order and hostile answers, and against
// the local service for real transfers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "common/DownLoader.h"
#include "common/MD5.h"
#include "common/transfer_fixture.h"
#include "rewards/FilesCacheManager.h"
#include "rewards/RequestTaskManager.h"
#include "rewards/RewardDataManager.h"
#include "rewards/RewardServices.h"
#include "shared/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;

// Takes transfers and lets the test answer them as the engine would.
class RecordingDownloader : public QXNET::IDownloader {
 public:
  // Owns copies of the strings, since the caller's pointers need not outlive AddTask. The sink
  // stays a plain pointer, so it must live until Finish is called.
  struct Call {
    std::wstring url, cookie, path;
    std::string header;
    QXNET::IDownloadNotify* sink;
    short priority;
  };
  int AddTask(const wchar_t* url, const wchar_t* cookie, const wchar_t* localPath, const char* header,
              QXNET::IDownloadNotify* sink, DownloadReplyCallback, std::intptr_t, short priority, signed char) override {
    std::lock_guard<std::mutex> lock(m);
    for (const Call& c : running)
      if (c.url == url) return 0;  // the engine ignores a URL it holds
    // Null cookies and headers are stored as empty strings, so a test that expects an empty one
    // accepts both forms.
    calls.push_back({url, cookie ? cookie : L"", localPath, header ? header : "", sink, priority});
    // calls is the full history that tests inspect; running holds the transfers not yet finished
    // and decides whether a URL is refused as a duplicate.
    running.push_back(calls.back());
    return 1;
  }
  int AddTask(const wchar_t* url, const wchar_t* cookie, const wchar_t* localPath, QXNET::IDownloadNotify* sink,
              DownloadReplyCallback cb, std::intptr_t user, short priority, signed char retries) override {
    return AddTask(url, cookie, localPath, nullptr, sink, cb, user, priority, retries);
  }
  int CancelWaiting() override { return 0; }
  int ResetWorker(const wchar_t*) override { return 0; }

  // Finishes the running transfer of url: writes body to its file (unless
  // null) and reports status.
  void Finish(const std::wstring& url, int status, const std::string* body) {
    // The call is copied out and removed under the lock, and the sink is told after the lock is
    // released. The sink may ask for the same URL again from inside its callback; with the lock
    // held that would deadlock, and with the entry still in running it would be refused.
    Call c;
    {
      std::lock_guard<std::mutex> lock(m);
      auto it = std::find_if(running.begin(), running.end(), [&](const Call& r) { return r.url == url; });
      ASSERT_NE(it, running.end()) << "no transfer running";
      c = *it;
      running.erase(it);
    }
    // A null body leaves the disk untouched, which plays a 304, a failure or a download whose file
    // has vanished.
    if (body) std::ofstream(fs::path(c.path), std::ios::binary) << *body;
    // Runs on the calling thread, so when Finish returns, whatever the sink does directly has
    // happened and tests can check without waiting.
    c.sink->OnDownloadNotify(status, c.url.c_str(), c.path.c_str(), nullptr, 0, 0, nullptr, 0);
  }
  std::vector<Call> Calls() {
    // Returns a copy, so the caller can walk it while another thread adds transfers.
    std::lock_guard<std::mutex> lock(m);
    return calls;
  }

  std::mutex m;
  std::vector<Call> calls, running;
};

struct Outcome {
  bool ok;
  std::string url;
  std::wstring path;
};

// Collects what a waiter is told, from whichever thread tells it. Tests with the recording
// downloader read Outcomes directly; those with the real engine must call WaitFor first.
class RecordingWaiter : public IFileDownloadCallBack {
 public:
  void OnDownloadCompleted(bool ok, const std::string& url, const std::wstring& path) override {
    std::lock_guard<std::mutex> lock(m);
    outcomes.push_back({ok, url, path});
    cv.notify_all();
  }
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(m);
    // The condition looks at the count, so an outcome that arrived before the wait began is not
    // missed. The minute is a limit for a hung transfer, not an expected time.
    return cv.wait_for(lock, std::chrono::seconds(60), [&] { return outcomes.size() >= n; });
  }
  std::vector<Outcome> Outcomes() {
    std::lock_guard<std::mutex> lock(m);
    return outcomes;
  }
  std::mutex m;
  std::condition_variable cv;
  std::vector<Outcome> outcomes;
};

// Widens byte by byte, which is right for ASCII alone; the addresses passed here are ASCII.
std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A file that cannot be opened reads as an empty string, so a missing file shows up as a content
// mismatch.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Goes through a file so that the expected digest comes out in the form GetFileMd5 gives, letter
// case included. The file name depends on the process alone, so two threads must not call this at
// once.
std::string Md5Of(const std::string& bytes) {
  const fs::path p = fs::temp_directory_path() / ("korvel-md5-" + std::to_string(getpid()));
  std::ofstream(p, std::ios::binary) << bytes;
  std::string d = GetFileMd5(p.wstring());
  fs::remove(p);
  return d;
}

class RewardCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / korvel_test::TestFolderName("korvel-rewards-");
    // Clears what an earlier run may have left, since a stale file would count as cached.
    fs::remove_all(root_);
    fs::create_directories(root_);
    cache_.SetCacheRoot(root_.wstring());
    cache_.SetDownloader(&downloader_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Declared before cache_, which keeps a pointer to it, so the downloader outlives the cache.
  RecordingDownloader downloader_;
  CFilesCacheManager cache_;
  fs::path root_;
};

TEST_F(RewardCacheTest, FileNamesComeFromTheWholeUrlAndAPlainExtensionOnly) {
  const std::wstring a = cache_.BuildLocalPath(12, "https://cdn.example/r/star.PNG?v=1", L".png");
  const std::wstring b = cache_.BuildLocalPath(12, "https://cdn.example/r/star.PNG?v=2", L".png");
  EXPECT_NE(a, b) << "the digest covers the query";
  // The extension keeps its letter case and comes from the path, with the query cut off first; the
  // digest in the name still covers the query.
  EXPECT_EQ(fs::path(a).extension(), ".PNG");
  EXPECT_EQ(fs::path(a).parent_path(), root_ / "reward" / "12");
  EXPECT_EQ(fs::path(a).stem().string(), GetStringMd5("https://cdn.example/r/star.PNG?v=1"));
  const struct {
    const char* url;
    const char* ext;
  } rows[] = {
      {"https://cdn.example/r/sound", ".mp3"},           // no dot: the default
      {"https://cdn.example/r.d/sound", ".mp3"},         // a dot in a folder only
      {"https://cdn.example/a.p%2Fng", ".mp3"},          // not letters and digits
      {"https://cdn.example/a.png/../../../x", ".mp3"},  // the last element has none
      {"https://cdn.example/a.averylongext", ".mp3"},
      {"https://cdn.example/a.\xE5\xA5\xBD", ".mp3"},
      {"https://cdn.example/a.", ".mp3"},
      {"https://cdn.example.png", ".mp3"},  // the host is no file name
      {"https://cdn.example/a.wav?x=.exe", ".wav"},
  };
  for (const auto& row : rows) {
    const fs::path p(cache_.BuildLocalPath(13, row.url, L".mp3"));
    EXPECT_EQ(p.extension().string(), row.ext) << row.url;
    // Whatever the address holds, even ../ steps, the file stays directly in the folder of its
    // reward.
    EXPECT_EQ(p.parent_path(), root_ / "reward" / "13") << row.url;
  }
}

TEST_F(RewardCacheTest, OneTransferForManyWaitersEachToldOnceAndNoCookieSent) {
  // Three requests for one URL share a transfer. The cache keeps one pending entry and adds the
  // later waiters to it.
  auto first = std::make_shared<RecordingWaiter>(), second = std::make_shared<RecordingWaiter>();
  const std::string url = "https://cdn.example/a.png";
  EXPECT_TRUE(cache_.DownloadRewardAnimation(7, url, "", 8, true, first));
  EXPECT_TRUE(cache_.DownloadRewardAnimation(7, url, "", 8, true, second));
  {
    auto dead = std::make_shared<RecordingWaiter>();
    std::weak_ptr<RecordingWaiter> gone = dead;
    // The waiter is gone before the request is made. The request still counts as accepted, and at
    // the end the cache has to skip this entry without disturbing the other two.
    dead.reset();
    EXPECT_TRUE(cache_.DownloadRewardAnimation(7, url, "", 8, true, gone));
  }
  ASSERT_EQ(downloader_.Calls().size(), 1u);
  EXPECT_EQ(downloader_.Calls()[0].cookie, L"") << "content hosts get no login cookie";
  EXPECT_EQ(downloader_.Calls()[0].header, "") << "nothing cached yet: no revalidation";
  // The transfer writes beside the final name with krvtemp added, so a half-written file never
  // carries the name a cache lookup checks.
  EXPECT_THAT(fs::path(downloader_.Calls()[0].path).string(), testing::EndsWith(".pngkrvtemp"));
  const std::string body = "animation bytes";
  downloader_.Finish(W(url), QXNET::kDownloadDone, &body);
  ASSERT_EQ(first->Outcomes().size(), 1u);
  ASSERT_EQ(second->Outcomes().size(), 1u);
  EXPECT_TRUE(first->Outcomes()[0].ok);
  EXPECT_EQ(first->Outcomes()[0].path, second->Outcomes()[0].path);
  EXPECT_EQ(Slurp(first->Outcomes()[0].path), body);
  EXPECT_EQ(cache_.PendingCount(), 0u);
  std::wstring cached;
  EXPECT_TRUE(cache_.IsRewardAnimationCached(7, url, Md5Of(body), cached));
  EXPECT_EQ(cached, first->Outcomes()[0].path);
  // The file is there, but a digest that does not match makes it count as not cached.
  EXPECT_FALSE(cache_.IsRewardAnimationCached(7, url, Md5Of("other"), cached));
  std::string lower = Md5Of(body);
  // The digest helper writes capital letters, so lowering them gives the same digest in another
  // spelling, and that must not match.
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  EXPECT_FALSE(cache_.IsRewardAnimationCached(7, url, lower, cached)) << "digests compare exactly";
}

TEST_F(RewardCacheTest, AGoodCopyIsRevalidatedAndABadOneFetchedWhole) {
  const std::string url = "https://cdn.example/b.png", body = "good file";
  auto waiter = std::make_shared<RecordingWaiter>();
  cache_.DownloadRewardIcon(3, url, Md5Of(body), 7, true, waiter);
  // Puts the good copy in place for the two requests that follow. The same waiter serves all
  // three, so its outcomes grow to 1, 2 and 3.
  downloader_.Finish(W(url), QXNET::kDownloadDone, &body);

  cache_.DownloadRewardIcon(3, url, Md5Of(body), 7, true, waiter);
  // The copy matches its digest, so the request carries a date and the host may answer 304 without
  // sending the bytes again.
  EXPECT_THAT(downloader_.Calls().back().header, testing::StartsWith("If-Modified-Since: "));
  downloader_.Finish(W(url), QXNET::kDownloadNotModified, nullptr);
  ASSERT_EQ(waiter->Outcomes().size(), 2u);
  EXPECT_TRUE(waiter->Outcomes()[1].ok) << "304 keeps the copy";

  cache_.DownloadRewardIcon(3, url, Md5Of("a newer file"), 7, true, waiter);
  // Now the expected digest belongs to other content. Sending a date here could bring a 304, which
  // would keep the outdated copy in place.
  EXPECT_EQ(downloader_.Calls().back().header, "") << "a copy that fails its digest is never revalidated";
  const std::string newer = "a newer file";
  downloader_.Finish(W(url), QXNET::kDownloadDone, &newer);
  ASSERT_EQ(waiter->Outcomes().size(), 3u);
  EXPECT_TRUE(waiter->Outcomes()[2].ok);
  EXPECT_EQ(Slurp(waiter->Outcomes()[2].path), newer);
}

// What a hostile or broken content host can answer, and what the waiter hears.
TEST_F(RewardCacheTest, FailuresReachTheWaitersAndLeaveNoFileInPlace) {
  // Three different ways to fail: bytes arrive but do not match, nothing arrives, or the host says
  // an absent copy is still good. In the first the partial file does exist and has to be removed.
  const std::string body = "served bytes";
  struct Row {
    const char* name;
    std::string url;
    std::string md5;
    int status;
    const std::string* body;
  } rows[] = {
      {"wrong digest", "https://cdn.example/c1.png", Md5Of("expected bytes"), QXNET::kDownloadDone, &body},
      {"transfer failed", "https://cdn.example/c2.png", "", QXNET::kDownloadFailed, nullptr},
      {"304 with no copy", "https://cdn.example/c3.png", "", QXNET::kDownloadNotModified, nullptr},
  };
  for (const Row& row : rows) {
    auto waiter = std::make_shared<RecordingWaiter>();
    cache_.DownloadRewardIcon(4, row.url, row.md5, 7, true, waiter);
    downloader_.Finish(W(row.url), row.status, row.body);
    ASSERT_EQ(waiter->Outcomes().size(), 1u) << row.name;
    EXPECT_FALSE(waiter->Outcomes()[0].ok) << row.name;
    std::wstring local;
    EXPECT_FALSE(cache_.IsRewardIconCached(4, row.url, row.md5, local)) << row.name;
    // The cache lookup above covers the final name; this covers the partial file next to it.
    EXPECT_FALSE(fs::exists(cache_.BuildLocalPath(4, row.url, L".png") + L"krvtemp")) << row.name;
  }
  EXPECT_EQ(cache_.PendingCount(), 0u);
}

TEST_F(RewardCacheTest, AMissingPartialFileIsFetchedAgainAFewTimesOnly) {
  const std::string url = "https://cdn.example/d.png";
  auto waiter = std::make_shared<RecordingWaiter>();
  cache_.DownloadRewardIcon(5, url, "", 8, true, waiter);
  // Each round reports success without a file. The cache asks again from inside the callback, so
  // the next Finish finds a running transfer; the extra round answers the last repeat, and then
  // the cache gives up.
  for (int i = 0; i < CFilesCacheManager::kMaxRedownloads + 1; ++i) downloader_.Finish(W(url), QXNET::kDownloadDone, nullptr);
  const auto calls = downloader_.Calls();
  ASSERT_EQ(calls.size(), 1u + CFilesCacheManager::kMaxRedownloads);
  // The first request went out at 8; a repeat drops to 7.
  EXPECT_EQ(calls[1].priority, 7) << "repeats go at the normal priority";
  ASSERT_EQ(waiter->Outcomes().size(), 1u);
  EXPECT_FALSE(waiter->Outcomes()[0].ok);
  EXPECT_EQ(cache_.PendingCount(), 0u);
}

TEST_F(RewardCacheTest, OnlyHttpsAddressesAreFetched) {
  for (const char* url : {"http://cdn.example/e.png", "file:///etc/passwd", "ftp://cdn.example/e.png", "", "https:/x"}) {
    auto waiter = std::make_shared<RecordingWaiter>();
    EXPECT_FALSE(cache_.DownloadRewardAudio(6, url, "", 8, true, waiter)) << url;
    // A refused address returns false and still tells the waiter, once and before the call
    // returns, so a caller that relies on the callback alone is not left waiting.
    ASSERT_EQ(waiter->Outcomes().size(), 1u) << url;
    EXPECT_FALSE(waiter->Outcomes()[0].ok);
  }
  EXPECT_TRUE(downloader_.Calls().empty());
}

TEST_F(RewardCacheTest, AFloodOfUrlsIsBounded) {
  auto waiter = std::make_shared<RecordingWaiter>();
  // Nothing is finished here, so each accepted request stays pending and the 50 past the limit are
  // the only ones that can have produced an outcome.
  for (size_t i = 0; i < CFilesCacheManager::kMaxPending + 50; ++i)
    cache_.DownloadRewardIcon(9, "https://cdn.example/f" + std::to_string(i) + ".png", "", 7, true, waiter);
  EXPECT_EQ(cache_.PendingCount(), CFilesCacheManager::kMaxPending);
  EXPECT_EQ(waiter->Outcomes().size(), 50u) << "each refused request hears of it";
}

// ---------------------------------------------------------------- chains

class RewardChainTest : public RewardCacheTest {
 protected:
  void SetUp() override {
    // The base comes first: it gives the cache its folder and downloader before the services hand
    // that cache to the chains.
    RewardCacheTest::SetUp();
    RewardServices services;
    services.data = &data_;
    services.cache = &cache_;
    // The callback receives ownership of the info, so it copies what the test needs and deletes
    // the original. The lock is there because a chain can finish on a downloader thread.
    services.showThumbupAni = [this](sAnimationInfo* info) {
      std::lock_guard<std::mutex> lock(m_);
      shown_.push_back(*info);
      delete info;
      cv_.notify_all();
    };
    SetRewardServices(std::move(services));
  }
  void TearDown() override {
    // The services hold pointers to data_ and cache_ and a lambda over this fixture, so they are
    // cleared before those go away.
    SetRewardServices({});
    RewardCacheTest::TearDown();
  }
  void AddReward(std::int32_t id, const std::string& animation, const std::string& audio) {
    // True creates the item when the id is new; the tests pass false when they only look one up.
    auto item = data_.GetItem(id, true);
    item->SetTeacherAnimation(animation);
    item->SetAnimationAudio(audio);
  }
  // Puts a file in the cache as a finished download would.
  void Cache(std::int32_t id, const std::string& url, const wchar_t* ext) {
    // An ofstream makes no folders, so this relies on BuildLocalPath having created the one for
    // this reward.
    std::ofstream(fs::path(cache_.BuildLocalPath(id, url, ext)), std::ios::binary) << "cached " << url;
  }
  std::vector<sAnimationInfo> Shown() {
    std::lock_guard<std::mutex> lock(m_);
    return shown_;
  }
  bool WaitShown(size_t n) {
    std::unique_lock<std::mutex> lock(m_);
    // Tests by count, so a play that came before the wait still satisfies it.
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return shown_.size() >= n; });
  }

  CRewardDataManager data_;
  CRequestTaskManager tasks_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<sAnimationInfo> shown_;
};

TEST_F(RewardChainTest, BothFilesCachedPlaysAtOnceWithBothPaths) {
  AddReward(21, "https://cdn.example/21.png", "https://cdn.example/21.mp3");
  Cache(21, "https://cdn.example/21.png", L".png");
  Cache(21, "https://cdn.example/21.mp3", L".mp3");
  tasks_.StartRewardChain(21);
  // With both files on disk no step has to wait, so the whole chain runs inside StartRewardChain.
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0].showTimeMs, 2000);
  EXPECT_EQ(Shown()[0].flags, 13u);
  EXPECT_EQ(Shown()[0].animationPath, cache_.BuildLocalPath(21, "https://cdn.example/21.png", L".png"));
  EXPECT_EQ(Shown()[0].audioPath, cache_.BuildLocalPath(21, "https://cdn.example/21.mp3", L".mp3"));
  EXPECT_TRUE(downloader_.Calls().empty());
  // Adding a task is what clears out finished ones. A bare task is used as a probe: a count of 1
  // means that it is alone and the chain is gone.
  tasks_.AddTask(std::make_shared<IRequestTask>());
  EXPECT_EQ(tasks_.Count(), 1u) << "the finished chain is dropped at the next add";
}

TEST_F(RewardChainTest, AMissingAnimationIsFetchedAtHighPriorityThenPlayed) {
  AddReward(22, "https://cdn.example/22.png", "https://cdn.example/22.mp3");
  Cache(22, "https://cdn.example/22.mp3", L".mp3");
  tasks_.StartRewardChain(22);
  // The sound is cached, so its step ends at once and stores the local path in the item. The chain
  // then stops at the animation until the transfer is answered.
  EXPECT_TRUE(Shown().empty());
  ASSERT_EQ(downloader_.Calls().size(), 1u);
  EXPECT_EQ(downloader_.Calls()[0].priority, 8);
  EXPECT_EQ(data_.GetItem(22, false)->GetLocalAudioPath(),
            cache_.BuildLocalPath(22, "https://cdn.example/22.mp3", L".mp3"));
  const std::string body = "frames";
  // Answers from a second thread, as a real transfer would, so the remaining steps of the chain
  // run off the test thread.
  std::thread worker([&] { downloader_.Finish(L"https://cdn.example/22.png", QXNET::kDownloadDone, &body); });
  worker.join();
  ASSERT_TRUE(WaitShown(1));
  EXPECT_EQ(Slurp(Shown()[0].animationPath), body);
}

TEST_F(RewardChainTest, ARewardWithoutSoundPlaysWithAnEmptyAudioPath) {
  AddReward(23, "https://cdn.example/23.png", "");
  Cache(23, "https://cdn.example/23.png", L".png");
  tasks_.StartRewardChain(23);
  ASSERT_EQ(Shown().size(), 1u);
  // A reward without a sound address skips that step; it does not count as a failure, and the play
  // request goes out with no path.
  EXPECT_TRUE(Shown()[0].audioPath.empty());
}

TEST_F(RewardChainTest, AFailedFetchEndsTheChainAndNothingPlays) {
  AddReward(24, "https://cdn.example/24.png", "https://cdn.example/24.mp3");
  tasks_.StartRewardChain(24);
  // Both files are missing and the sound is fetched first. Its failure ends the chain before the
  // animation's turn, which is why one call in total is expected.
  downloader_.Finish(L"https://cdn.example/24.mp3", QXNET::kDownloadFailed, nullptr);
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(downloader_.Calls().size(), 1u) << "the animation is never asked for";
  tasks_.AddTask(std::make_shared<IRequestTask>());
  // A failed chain is dropped at the next add just like one that succeeded.
  EXPECT_EQ(tasks_.Count(), 1u);
}

TEST_F(RewardChainTest, ASecondCompletionOfATaskIsIgnored) {
  AddReward(25, "https://cdn.example/25.png", "");
  auto play = std::make_shared<CRequestRewardAnimateTask>(25);
  auto fetch = std::make_shared<CRewardFileDonwloadTask>(25, 1, play);
  // The task needs a weak pointer to itself, which cannot exist until make_shared has returned, so
  // it is set as a separate step before use.
  fetch->SetWeakSelf(fetch);
  fetch->OnDownloadCompleted(true, "https://cdn.example/25.png", L"/tmp/x.png");
  // The first answer finished the task and started the play step. A later success must not play
  // again or change the path, and a later failure must not turn the finished task into a failed
  // one.
  fetch->OnDownloadCompleted(true, "https://cdn.example/25.png", L"/tmp/y.png");
  fetch->OnDownloadCompleted(false, "https://cdn.example/25.png", L"");
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0].animationPath, L"/tmp/x.png");
  EXPECT_TRUE(fetch->IsFinished());
  EXPECT_FALSE(fetch->IsFailed());
}

TEST_F(RewardChainTest, PrefetchAsksForEveryMissingFileAtNormalPriority) {
  auto item = data_.GetItem(31, true);
  item->SetRewardIcon("https://cdn.example/31i.png");
  item->SetTeacherAnimation("https://cdn.example/31a.png");
  item->SetAnimationAudio("https://cdn.example/31s.mp3");
  // The animation is already on disk, so of the three addresses only the icon and the sound are
  // left to fetch, in that order.
  Cache(31, "https://cdn.example/31a.png", L".png");
  data_.GetItem(32, true);  // no URLs at all
  data_.PrefetchFiles();
  std::vector<std::wstring> urls;
  for (const auto& c : downloader_.Calls()) {
    urls.push_back(c.url);
    EXPECT_EQ(c.priority, 7);
  }
  EXPECT_THAT(urls, ElementsAre(L"https://cdn.example/31i.png", L"https://cdn.example/31s.mp3"));
  // The local paths are filled by the chains, so a prefetch must leave them empty.
  EXPECT_TRUE(data_.GetItem(31, false)->GetLocalIconPath().empty()) << "prefetching fills no paths";
}

// ---------------------------------------------------------------- for real

class RewardServiceTest : public transfer_test::ServiceTest {
 protected:
  void SetUp() override {
    transfer_test::ServiceTest::SetUp();
    // The engine has to be running before the cache gets it.
    ASSERT_TRUE(engine_.Start());
    cache_.SetCacheRoot(dir_.wstring());
    cache_.SetDownloader(&engine_);
  }
  void TearDown() override {
    // Stops the engine first, so that no transfer is still writing or calling back while the base
    // takes down the service and the folder.
    engine_.Stop();
    transfer_test::ServiceTest::TearDown();
  }
  QXNET::CDownLoader engine_;
  CFilesCacheManager cache_;
};

TEST_F(RewardServiceTest, AFileIsFetchedOnceThenRevalidatedWith304) {
  const std::string url = Url("/gen/700?key=reward");
  const std::string md5 = Md5Of(transfer_test::Generated(700));
  auto waiter = std::make_shared<RecordingWaiter>();
  ASSERT_TRUE(cache_.DownloadRewardAnimation(40, url, md5, 8, true, waiter));
  // Transfers run on the engine's own threads, so the outcome has to be waited for before it is
  // read.
  ASSERT_TRUE(waiter->WaitFor(1));
  ASSERT_TRUE(waiter->Outcomes()[0].ok);
  EXPECT_EQ(Slurp(waiter->Outcomes()[0].path), transfer_test::Generated(700));
  ASSERT_TRUE(cache_.DownloadRewardAnimation(40, url, md5, 8, true, waiter));
  ASSERT_TRUE(waiter->WaitFor(2));
  EXPECT_TRUE(waiter->Outcomes()[1].ok);
  EXPECT_EQ(Slurp(waiter->Outcomes()[1].path), transfer_test::Generated(700)) << "304 keeps the copy";
  // Two requests reached the service: the full fetch and the one answered with 304. A count of 1
  // would mean the second was served from disk without asking.
  EXPECT_EQ(Stat("reward"), 2);

  auto refused = std::make_shared<RecordingWaiter>();
  // The transfer itself succeeds with ten bytes; the digest check afterwards is what turns it into
  // a failure.
  cache_.DownloadRewardAnimation(40, Url("/gen/10?key=bad"), Md5Of("something else"), 8, true, refused);
  ASSERT_TRUE(refused->WaitFor(1));
  EXPECT_FALSE(refused->Outcomes()[0].ok) << "a file that fails its digest is not used";
}

}  // namespace

namespace {

// The reward list the lessons in the tree answer names files the service
// serves, with the digests they have: each arrives, passes its digest and is
// revalidated the second time; each animation is a real animation.
TEST_F(RewardServiceTest, TheLessonsRewardFilesArriveWithTheirDigests) {
  const std::string text = transfer_test::ReadFile(KORVEL_SOURCE_DIR "/testing/service/lessons/default/lesson.json");
  transfer_test::JsonPtr lesson = transfer_test::ParseJson(text);
  ASSERT_TRUE(lesson);
  // cJSON lookups return null for a null parent, so a missing level passes quietly down the chain
  // and is caught by the array check. The reply's key is one whole path, slashes included, not
  // nested levels.
  const cJSON* replies = cJSON_GetObjectItemCaseSensitive(lesson.get(), "replies");
  const cJSON* list = cJSON_GetObjectItemCaseSensitive(
      cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(replies, "/wx-live/star/animation/get.json"),
                                       "body"),
      "data");
  ASSERT_TRUE(cJSON_IsArray(list));
  const std::string base = Url("");
  // Swaps the eight characters of the ${HTTPS} placeholder for the running service's address. A
  // URL without the placeholder makes replace throw, which fails the test instead of sending a
  // request elsewhere.
  auto resolve = [&](std::string url) { return url.replace(url.find("${HTTPS}"), 8, base.substr(0, base.size())); };
  int files = 0;
  const cJSON* reward = nullptr;
  cJSON_ArrayForEach(reward, list) {
    const int id = cJSON_GetObjectItemCaseSensitive(reward, "animationId")->valueint;
    for (const char* key : {"rewardIcon", "teacherAnimation", "animationAudio"}) {
      const std::string url = resolve(transfer_test::JsonString(reward, key));
      // The digest sits beside its address under the same key with Md5 added, so rewardIcon pairs
      // with rewardIconMd5.
      const std::string md5 = transfer_test::JsonString(reward, (std::string(key) + "Md5").c_str());
      // Round 0 fetches the file and round 1 asks again with the good copy in place. Each round
      // has its own waiter, so waiting for one outcome cannot be met by the round before.
      for (int round = 0; round < 2; ++round) {
        auto waiter = std::make_shared<RecordingWaiter>();
        // Icons and sounds go through the animation call as well. The lookup below uses the
        // matching animation call, so both build the same local path.
        ASSERT_TRUE(cache_.DownloadRewardAnimation(id, url, md5, 8, true, waiter)) << url;
        ASSERT_TRUE(waiter->WaitFor(1)) << url;
        EXPECT_TRUE(waiter->Outcomes()[0].ok) << url << " round " << round;
      }
      std::wstring local;
      EXPECT_TRUE(cache_.IsRewardAnimationCached(id, url, md5, local)) << url;
      ++files;
    }
  }
  // Two rewards with three files each. The count keeps an empty or shortened list from passing
  // unnoticed.
  EXPECT_EQ(files, 6);
}

}  // namespace
