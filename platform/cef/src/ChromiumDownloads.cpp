// Downloads: the child stores each under its id in a folder of the engine's
// data; the client's download handler says where it goes, or it is
// cancelled when the client has none or lets the callback go unanswered.
#include "ChromiumEngine.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "GLog.h"

namespace cef_engine {
namespace {

constexpr size_t kMaxFileName = 255;  // bytes, as the file systems count

// The longest prefix of text of at most n bytes that ends on a character
// boundary of its UTF-8.
std::string CutUtf8(const std::string& text, size_t n) {
  if (text.size() <= n) return text;
  size_t end = n;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The name's stem and its extension (".pdf"); an extension is kept only
// while it is short, as one a program would open the file by.
std::pair<std::string, std::string> SplitExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot > 16) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

std::string DownloadFileName(const std::string& suggested) {
  size_t slash = suggested.find_last_of("/\\");
  std::string name = suggested.substr(slash == std::string::npos ? 0 : slash + 1);
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "download";
  return NumberedName(name, 0);
}

std::string NumberedName(const std::string& name, int n) {
  auto [stem, ext] = SplitExtension(name);
  std::string mark = n > 0 ? " (" + std::to_string(n) + ")" : "";
  if (stem.size() + mark.size() + ext.size() <= kMaxFileName) return stem + mark + ext;
  std::string cut = CutUtf8(stem, kMaxFileName - mark.size() - ext.size());
  // A stem cut to nothing keeps a name of its own.
  return (cut.empty() ? std::string("download") : cut) + mark + ext;
}

namespace chromium {
namespace {

// Moves staged to the first free name of to's folder (to's own, then
// "name (1).ext", ...); an existing file is never replaced. Returns where
// it went, empty on failure (why set).
std::string StoreWithoutReplacing(const std::filesystem::path& staged, const std::filesystem::path& to,
                                  std::string& why) {
  std::string dir = to.parent_path().string();
  std::string name = to.filename().string();
  for (int n = 0; n < 1000; ++n) {
    std::string candidate = (std::filesystem::path(dir) / NumberedName(name, n)).string();
    if (renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) return candidate;
    if (errno == EEXIST) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS) {
      why = std::strerror(errno);
      return "";
    }
    // Another file system (or one without the no-replace move): a new file
    // made for this download alone, then the staged one goes.
    int out = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
      if (errno == EEXIST) continue;
      why = std::strerror(errno);
      return "";
    }
    int in = open(staged.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = in >= 0;
    char buf[1 << 16];
    for (ssize_t got; ok && (got = read(in, buf, sizeof buf)) != 0;) {
      if (got < 0) {
        ok = errno == EINTR;
        continue;
      }
      for (ssize_t done = 0; ok && done < got;) {
        ssize_t w = write(out, buf + done, static_cast<size_t>(got - done));
        if (w < 0 && errno == EINTR) continue;
        ok = w > 0;
        if (ok) done += w;
      }
    }
    if (!ok) why = std::strerror(errno);
    if (in >= 0) close(in);
    if (close(out) != 0 && ok) {
      ok = false;
      why = std::strerror(errno);
    }
    std::error_code ec;
    if (!ok) std::filesystem::remove(candidate, ec);
    std::filesystem::remove(staged, ec);
    return ok ? candidate : "";
  }
  why = "no free name";
  return "";
}

class DownloadAnswer : public CefBeforeDownloadCallback {
 public:
  explicit DownloadAnswer(std::string guid) : guid_(std::move(guid)) {}
  ~DownloadAnswer() override {
    if (!done_ && g_chromium) g_chromium->DownloadDecided(guid_, false, "");
  }
  void Continue(const CefString& downloadPath, bool) override {
    if (done_ || !g_chromium) return;
    done_ = true;
    g_chromium->DownloadDecided(guid_, true, downloadPath.ToString());
  }

 private:
  std::string guid_;
  bool done_ = false;
};

}  // namespace

void ChromiumEngine::SetUpDownloads(const std::string& userData) {
  // The child stages each download under its id in a folder of its own;
  // finished downloads without a chosen place go to another, so no name a
  // page suggests can reach a staged file.
  stagingDir_ = userData + "/download-staging";
  downloadDir_ = userData + "/downloads";
  std::error_code ec;
  std::filesystem::create_directories(stagingDir_, ec);
  std::filesystem::create_directories(downloadDir_, ec);
  cJSON* p = cJSON_CreateObject();
  cJSON_AddStringToObject(p, "behavior", "allowAndName");
  cJSON_AddStringToObject(p, "downloadPath", stagingDir_.c_str());
  cJSON_AddBoolToObject(p, "eventsEnabled", true);
  Send("Browser.setDownloadBehavior", p, "");
}

void ChromiumEngine::DownloadWillBegin(const cJSON* params) {
  std::string guid = Str(params, "guid");
  // The id names the staged file: only the child's own form is taken.
  if (guid.empty() || guid.size() > 64 || guid.find_first_not_of("0123456789abcdefABCDEF-") != std::string::npos) {
    GLog::ErrorLog("browser engine: dropped a download with a malformed id");
    return;
  }
  CefRefPtr<ChromiumBrowser> b = ByFrame(Str(params, "frameId"));
  CefRefPtr<CefDownloadHandler> h = b && !b->closed_ && b->client_ ? b->client_->GetDownloadHandler() : nullptr;
  ChromiumDownload& d = downloads_[guid];
  if (!h) {
    GLog::InfoLog("browser engine: a download was cancelled: its page has no download handler");
    DownloadDecided(guid, false, "");
    return;
  }
  d.browser = b;
  d.url = Str(params, "url");
  d.name = DownloadFileName(Str(params, "suggestedFilename"));
  CefRefPtr<CefDownloadItem> item = new CefDownloadItem(CefString(d.url), CefString(d.name), CefString(), 0);
  std::string name = d.name;
  CefRefPtr<CefBeforeDownloadCallback> answer = new DownloadAnswer(guid);
  h->OnBeforeDownload(b.get(), item, CefString(name), answer);
}

void ChromiumEngine::DownloadDecided(const std::string& guid, bool accept, const std::string& path) {
  auto it = downloads_.find(guid);
  if (it == downloads_.end() || it->second.decided) return;
  it->second.decided = true;
  it->second.accepted = accept;
  it->second.path = path;
  if (!accept && !it->second.finished) {
    // The record stays until the child says the download ended, so a file
    // it finished meanwhile is removed too.
    cJSON* p = cJSON_CreateObject();
    cJSON_AddStringToObject(p, "guid", guid.c_str());
    Send("Browser.cancelDownload", p, "");
    return;
  }
  if (it->second.finished) FinishDownload(guid);
}

void ChromiumEngine::DownloadProgress(const cJSON* params) {
  std::string guid = Str(params, "guid");
  auto it = downloads_.find(guid);
  if (it == downloads_.end()) return;
  std::string state = Str(params, "state");
  if (state == "canceled") {
    it->second.accepted = false;
    it->second.decided = true;
    it->second.finished = true;
    FinishDownload(guid);
  } else if (state == "completed") {
    it->second.finished = true;
    if (it->second.decided) FinishDownload(guid);
  }
}

// Moves a whole, accepted download to its place; anything else is removed.
void ChromiumEngine::FinishDownload(const std::string& guid) {
  auto it = downloads_.find(guid);
  if (it == downloads_.end()) return;
  ChromiumDownload d = it->second;
  std::filesystem::path staged = std::filesystem::path(stagingDir_) / guid;
  std::error_code ec;
  if (d.accepted && d.finished && std::filesystem::exists(staged, ec)) {
    std::filesystem::path to = d.path.empty() ? std::filesystem::path(downloadDir_) / d.name : std::filesystem::path(d.path);
    // The chosen name, cut to what a file system stores.
    if (to.has_filename()) to = to.parent_path() / NumberedName(to.filename().string(), 0);
    std::string why;
    std::string stored = StoreWithoutReplacing(staged, to, why);
    if (stored.empty()) {
      GLog::ErrorLogFmt("browser engine: a download could not be stored: %s", why.c_str());
      std::filesystem::remove(staged, ec);
    }
  } else if (d.decided && d.finished) {
    std::filesystem::remove(staged, ec);
  } else {
    return;
  }
  downloads_.erase(guid);
}

}  // namespace chromium
}  // namespace cef_engine
