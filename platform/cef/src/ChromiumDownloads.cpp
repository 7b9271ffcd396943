// Downloads: the child stores each under its id in a folder of the engine's
// data; the client's download handler says where it goes, or it is
// cancelled when the client has none or lets the callback go unanswered.
#include "ChromiumEngine.h"

#include <filesystem>

#include "GLog.h"

namespace cef_engine::chromium {
namespace {

// A page's suggested name as a plain file name in one folder.
std::string SafeName(const std::string& suggested) {
  std::string name = suggested.substr(suggested.find_last_of("/\\") == std::string::npos
                                          ? 0
                                          : suggested.find_last_of("/\\") + 1);
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "download";
  return name;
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
  downloadDir_ = userData + "/downloads";
  std::error_code ec;
  std::filesystem::create_directories(downloadDir_, ec);
  cJSON* p = cJSON_CreateObject();
  cJSON_AddStringToObject(p, "behavior", "allowAndName");
  cJSON_AddStringToObject(p, "downloadPath", downloadDir_.c_str());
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
  d.name = SafeName(Str(params, "suggestedFilename"));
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
  std::filesystem::path staged = std::filesystem::path(downloadDir_) / guid;
  std::error_code ec;
  if (d.accepted && d.finished && std::filesystem::exists(staged, ec)) {
    std::filesystem::path to = d.path.empty() ? std::filesystem::path(downloadDir_) / d.name : std::filesystem::path(d.path);
    std::filesystem::rename(staged, to, ec);
    if (ec) {
      // Another file system: copy, then let the staged file go.
      ec.clear();
      std::filesystem::copy_file(staged, to, std::filesystem::copy_options::overwrite_existing, ec);
      std::error_code ignored;
      std::filesystem::remove(staged, ignored);
    }
    if (ec) GLog::ErrorLogFmt("browser engine: a download could not be stored: %s", ec.message().c_str());
  } else if (d.decided && d.finished) {
    std::filesystem::remove(staged, ec);
  } else {
    return;
  }
  downloads_.erase(guid);
}

}  // namespace cef_engine::chromium
