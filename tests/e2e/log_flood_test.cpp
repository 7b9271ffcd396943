// A flood of classroom commands with long ids reaches the built KorvelLive
// over the websocket: its log stays within its bounds (each text cut, each
// file and the folder bounded) and the program goes on.
#include <curl/curl.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GLogTesting.h"
#include "common/WinHelper.h"
#include "service/LocalService.h"
#include "support/LiveProcess.h"

namespace {

namespace fs = std::filesystem;

// curl takes any return other than the full byte count as a write error and ends the transfer, so
// the discarded bytes are still reported as handled.
size_t Ignore(char*, size_t size, size_t count, void*) { return size * count; }

// POSTs body to a control route of the service; the HTTP status, or 0.
long Post(const std::string& url, const std::string& body) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // curl keeps only the pointer here and does not copy the text; body outlives the transfer
  // because the caller holds it until Post returns.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Ignore);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 60000L);
  long status = 0;
  // An HTTP error such as 404 still counts as CURLE_OK here and comes back as its own status. Only
  // a failed transfer, one past the 60 seconds included, leaves 0.
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return status;
}

// The log files of that process (their first line names it).
std::vector<fs::path> LogFilesOf(pid_t pid) {
  std::vector<fs::path> files;
  std::error_code ec;
  // Matched at the end of the line, so process 12 does not pick up the file of process 123; the
  // text before the number keeps 312 out as well.
  const std::string tag = ", process " + std::to_string(pid);
  // With ec given, a folder that cannot be opened yields no entries and an empty result instead of
  // an exception.
  for (const auto& entry : fs::directory_iterator(e2e::LogFolder(), ec)) {
    std::ifstream in(entry.path());
    std::string first;
    if (std::getline(in, first) && first.ends_with(tag)) files.push_back(entry.path());
  }
  return files;
}

bool WaitForLog(pid_t pid, const std::string& fragment, int limitMs = 60000) {
  // Looks at 0, 100 and so on up to 60000, which is 601 reads of the log. The time spent reading
  // is not counted, so the real wait can be longer.
  for (int waited = 0; waited <= limitMs; waited += 100) {
    if (e2e::IndexOf(e2e::ReadLog(pid), fragment) >= 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(LogFloodTest, TenThousandCommandsWithLongIdsLeaveTheLogWithinItsBounds) {
  service::LocalServiceOptions options;
  options.lessonFile = std::string(KORVEL_SOURCE_DIR) + "/testing/service/lessons/default/lesson.json";
  service::LocalService svc(options);
  ASSERT_TRUE(svc.ok()) << svc.error();
  const std::vector<std::string> environment = {
      "KORVEL_WEB_HOST=" + svc.HttpsHost(), "KORVEL_OPS_HOST=" + svc.HttpsHost(),
      "KORVEL_CA_BUNDLE=" + svc.caFile(),   "KORVEL_WS_CA_BUNDLE=" + svc.caFile(),
      "KORVEL_MEDIA_HUB=" + svc.hubSocket(),
  };
  const std::string line =
      "fileVersion=2.0.0.5,identity=3,lessonID=10088,logFilePrefix=e2e_,loginCookies=stdin,lsStartTime=1700000000,"
      "osBit=64,osName=Win10,regMacAddr=1-2-3-4-5-6,startType=mainstartup,";
  const pid_t pid = e2e::Start(line, ScrambleHexString("SESSION=placeholder-not-a-credential") + "\n",
                               e2e::Standard::Piped, environment);
  ASSERT_GT(pid, 0);
  e2e::ChildGuard guard{pid};
  // The flood waits for the join, since the commands reach the program over that websocket.
  ASSERT_TRUE(WaitForLog(pid, "RTM join:  Success")) << "the websocket never joined";

  // The id alone is 4000 bytes, which makes each command long enough to be cut in the log.
  const std::string command = "{\"msgID\":\"" + std::string(4000, 'f') +
                              "\",\"courseID\":\"10088\",\"cmdType\":\"ControlCourse\",\"cmdParam\":{}}";
  ASSERT_EQ(Post(svc.HttpUrl("/ws/send?to=all&count=10000", "127.0.0.1"), command), 200);
  // Sent after the flood with a short id that survives in the log whole. Once it appears, the
  // commands before it have been read and the files can be measured.
  ASSERT_EQ(Post(svc.HttpUrl("/ws/send?to=all", "127.0.0.1"),
                 "{\"msgID\":\"flood-end\",\"courseID\":\"10088\",\"cmdType\":\"ControlCourse\",\"cmdParam\":{}}"),
            200);
  ASSERT_TRUE(WaitForLog(pid, "flood-end")) << "the program did not read to the end of the flood";

  std::uintmax_t total = 0;
  size_t longest = 0, lines = 0, cut = 0;
  // Only this process's files are added up, so logs of other runs in the same folder do not count.
  for (const fs::path& file : LogFilesOf(pid)) {
    const std::uintmax_t size = fs::file_size(file);
    EXPECT_LE(size, glog_testing::kMaxFileBytes) << file;
    total += size;
    std::ifstream in(file);
    for (std::string text; std::getline(in, text);) {
      longest = std::max(longest, text.size());
      ++lines;
      // The comparison adds 0 or 1, so cut counts lines, not marks.
      cut += text.find(" ... [cut, ") != std::string::npos;
    }
  }
  EXPECT_LE(total, glog_testing::kMaxFolderBytes);
  // The extra 200 bytes leave room for what a line holds besides the bounded text.
  EXPECT_LE(longest, glog_testing::kMaxTextBytes + 200) << "a line past the text bound";
  // At least one cut line for each of the 10000 commands, so the size bounds cannot be met by
  // losing the flood's lines.
  EXPECT_GE(cut, 10000u) << "every long command text is cut (" << lines << " lines)";
  // And the program goes on: it still answers a stop as it should.
  kill(pid, SIGTERM);
  EXPECT_GE(e2e::WaitAtMost(pid, 30000), 0) << "the program did not end after the flood";
  guard.pid = -1;
}

}  // namespace
