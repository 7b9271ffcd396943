// The local service itself, driven with plain libcurl calls: it listens where
// it says, speaks HTTPS with a certificate its CA vouches for, and serves the
// behaviours the transfer tests rely on.
#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "service/LocalService.h"
#include "support/Fetch.h"

// Every test but the last starts its own service, checks ok() first, and then sends requests
// through Fetch, which blocks, so one request has finished before the next begins. The last test
// spawns the program by hand instead, since it must own the pipe that serves as the program's
// standard input. The declaration here hands that child this process's environment.
extern char** environ;

namespace {

using service_test::Fetch;
using service_test::Result;

TEST(LocalService, ListensOnChosenPortsAndServesVerifiedHttps) {
  service::LocalService svc;
  ASSERT_TRUE(svc.ok()) << svc.error();
  EXPECT_NE(svc.httpPort(), svc.httpsPort());
  // libcurl checks the host against the certificate by default, so the certificate has to cover
  // the DNS name and the IP address alike.
  for (const std::string host : {"localhost", "127.0.0.1"}) {
    Result r = Fetch(svc.HttpsUrl("/echo?a=1", host), svc.caFile());
    ASSERT_EQ(r.code, CURLE_OK) << host;
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"scheme\":\"https\""), std::string::npos);
    EXPECT_NE(r.body.find("\"a\":\"1\""), std::string::npos);
  }
  Result plain = Fetch(svc.HttpUrl("/echo"), svc.caFile());
  EXPECT_EQ(plain.code, CURLE_OK);
  EXPECT_NE(plain.body.find("\"scheme\":\"http\""), std::string::npos);
}

TEST(LocalService, HttpsFailsWithoutItsCa) {
  service::LocalService svc;
  ASSERT_TRUE(svc.ok()) << svc.error();
  // The system's own CA bundle does not vouch for the service.
  Result r = Fetch(svc.HttpsUrl("/echo"), "");
  EXPECT_NE(r.code, CURLE_OK);
}

TEST(LocalService, GeneratedFilesStatusesAndRedirects) {
  service::LocalService svc;
  ASSERT_TRUE(svc.ok()) << svc.error();
  Result file = Fetch(svc.HttpsUrl("/gen/30"), svc.caFile());
  // The content repeats the alphabet: 30 bytes are its 26 letters and then the first 4 again.
  EXPECT_EQ(file.body, "abcdefghijklmnopqrstuvwxyzabcd");
  EXPECT_NE(file.headers.find("Last-Modified: Wed, 01 Jan 2025 00:00:00 GMT"), std::string::npos) << file.headers;

  struct Case {
    std::string since;
    long status;
  } cases[] = {{"Wed, 01 Jan 2025 00:00:00 GMT", 304}, {"Thu, 02 Jan 2025 00:00:00 GMT", 304},
               {"Tue, 31 Dec 2024 23:59:59 GMT", 200}, {"not a date", 200}};
  // A date equal to Last-Modified or later gives 304, one second earlier gives the file again, and
  // a value that is no date is ignored instead of refused.
  for (const Case& c : cases) {
    Result r = Fetch(svc.HttpsUrl("/gen/30"), svc.caFile(), {"If-Modified-Since: " + c.since});
    EXPECT_EQ(r.status, c.status) << c.since;
  }

  Result missing = Fetch(svc.HttpsUrl("/status/404"), svc.caFile());
  EXPECT_EQ(missing.status, 404);
  // Fetch does not follow redirects, so the 302 and its Location are seen here. The target is
  // encoded to travel as one query value.
  Result redirect = Fetch(svc.HttpsUrl("/redirect?to=" + service::UrlEncode(svc.HttpUrl("/echo"))), svc.caFile());
  EXPECT_EQ(redirect.status, 302);
  EXPECT_NE(redirect.headers.find("Location: " + svc.HttpUrl("/echo")), std::string::npos) << redirect.headers;
}

TEST(LocalService, AnswersWithTheHeaderLinesItIsGivenAndRefusesBrokenOnes) {
  service::LocalService svc;
  ASSERT_TRUE(svc.ok()) << svc.error();
  Result r = Fetch(svc.HttpsUrl("/headers?set1=" + service::UrlEncode("Set-Cookie: a=1; Path=/") + "&set2=" +
                                service::UrlEncode("Set-Cookie: b=2") + "&set3=" +
                                service::UrlEncode("Content-Type: application/pdf") + "&body=x"),
                   svc.caFile());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "x");
  EXPECT_NE(r.headers.find("Set-Cookie: a=1; Path=/"), std::string::npos) << r.headers;
  // A repeated name adds a line and does not replace the earlier cookie.
  EXPECT_NE(r.headers.find("Set-Cookie: b=2"), std::string::npos) << r.headers;
  EXPECT_NE(r.headers.find("application/pdf"), std::string::npos) << r.headers;
  // A line break never makes a second header.
  Result split = Fetch(svc.HttpsUrl("/headers?set1=" + service::UrlEncode("X-A: 1\r\nX-B: 2")), svc.caFile());
  // The name may not turn up even inside the value of X-A.
  EXPECT_EQ(split.headers.find("X-B"), std::string::npos) << split.headers;
  for (const char* bad : {"no colon", ": empty name", "Bad Name: 1", "X-T: a\tb"}) {
    EXPECT_EQ(Fetch(svc.HttpsUrl("/headers?set1=" + service::UrlEncode(bad)), svc.caFile()).status, 400) << bad;
  }
}

TEST(LocalService, CountsRequestsByKey) {
  service::LocalService svc;
  ASSERT_TRUE(svc.ok()) << svc.error();
  Fetch(svc.HttpsUrl("/empty?key=k1"), svc.caFile());
  Fetch(svc.HttpsUrl("/echo?key=k1"), svc.caFile());
  Result stats = Fetch(svc.HttpsUrl("/stats?key=k1"), svc.caFile());
  // The two hits came through different paths, so the key alone joins them, and the stats request
  // does not count itself although it carries k1.
  EXPECT_NE(stats.body.find("\"hits\":2"), std::string::npos) << stats.body;
  EXPECT_NE(stats.body.find("\"active\":0"), std::string::npos) << stats.body;
}

TEST(LocalService, ServesFilesFromItsFolderOnly) {
  const auto dir = std::filesystem::temp_directory_path() / ("korvel-files-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "reward");
  std::ofstream(dir / "reward" / "star.png") << "PNGDATA";
  // This file sits beside the served folder and really exists, so the 404 for the path through
  // %2e%2e (an encoded "..") does not come from an absent file.
  const std::string outside = "korvel-outside-" + std::to_string(getpid()) + ".txt";
  std::ofstream(dir.parent_path() / outside) << "secret";
  service::LocalServiceOptions options;
  options.filesDir = dir.string();
  service::LocalService svc(options);
  ASSERT_TRUE(svc.ok()) << svc.error();
  Result file = Fetch(svc.HttpsUrl("/files/reward/star.png"), svc.caFile());
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, "PNGDATA");
  Result current = Fetch(svc.HttpsUrl("/files/reward/star.png"), svc.caFile(),
                         {"If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT"});
  EXPECT_EQ(current.status, 304);
  EXPECT_EQ(Fetch(svc.HttpsUrl("/files/reward/none.png"), svc.caFile()).status, 404);
  EXPECT_EQ(Fetch(svc.HttpsUrl("/files/%2e%2e/" + outside), svc.caFile()).status, 404);
  std::filesystem::remove_all(dir);
  std::filesystem::remove(dir.parent_path() / outside);
}

// The service ends by itself, without a signal, once whoever started it is
// gone and its standard input closes.
TEST(LocalService, EndsWhenItsInputCloses) {
  int in[2], out[2];
  // Without close-on-exec the child would inherit in[1] too, and its own copy of the write end
  // would keep its input from ever reaching end of file.
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  std::string program = service::LocalService::ProgramPath(), dirFlag = "--cert-dir",
              dir = service::LocalService::CertificateFolder();
  char* argv[] = {program.data(), dirFlag.data(), dir.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made at 0 and 1 do not carry the close-on-exec flag, so they stay open in the
  // program.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // With the parent's copy of the write end gone, the read loop below also stops if the program
  // dies before it prints a whole line.
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  EXPECT_EQ(line.rfind("KORVEL-SERVICE http=", 0), 0u) << line;
  // Closing the last write end is what gives the program end of file. Its first line has been read
  // by now, so it was already running.
  close(in[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
