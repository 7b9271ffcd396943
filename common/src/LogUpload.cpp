/*
 * Gathers log files into a staging folder, packs them into one archive and sends it over HTTP on a
 * worker thread. CLogUploadManager::Start stores the request and starts _UploadThread, which runs
 * a CLogUploadHelper; its Run takes the folder's turn, lets Prepare build the archive, uploads it
 * and judges the JSON reply. A failure is reported by the helper, a success by the manager's
 * thread. The manager's lock guards busy_, and the stored request may be replaced only while busy_
 * is false.
 */
#include "common/LogUpload.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <mutex>
#include <vector>

#include "GLog.h"
#include "common/Convert.h"
#include "common/FileUtil.h"
#include "common/HttpTransfer.h"
#include "common/LogUploadTesting.h"
#include "sevenzip/Compressor.h"
#include "windows.h"

namespace {

// Set only by tests while no upload runs.
std::mutex g_baseMutex;
// Guarded by g_baseMutex. While it is empty, BaseFolder uses the program's own folder.
std::wstring g_baseFolder;

// The folder is taken by value because the slash is added to it in place.
std::wstring Join(std::wstring folder, const std::wstring& name) {
  EnsureTrailingSlash(folder);
  return folder + name;
}

// The plain files of a folder ("." and ".." and folders left out), by name,
// so that "the first file found" is the same on every run.
std::vector<std::wstring> ListFiles(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(Join(folder, L"*.*").c_str(), &data);
  // A folder that is missing or cannot be read gives an empty list, so callers simply find nothing
  // to copy.
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L".." || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    names.push_back(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  // This is text order, in which "log_10" comes before "log_2"; CollectLogFolder therefore keys
  // its files by number.
  std::sort(names.begin(), names.end());
  return names;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would pass
  // as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Copies replacing an older copy; failures are passed over.
void CopyReplacing(const std::wstring& source, const std::wstring& target) {
  CopyFileW(source.c_str(), target.c_str(), FALSE);
}

// The temporary product folder: TEMP (at most 260 characters) or the system
// folder's Temp, then "Korvel".
std::wstring TempProductFolder() {
  wchar_t temp[261] = {};
  const DWORD n = GetEnvironmentVariableW(L"TEMP", temp, 261);
  // The call returns 0 for an unset variable and the needed size, above 260, for a value that does
  // not fit; both lead to the Windows folder below.
  if (n > 0 && n <= 260) return Join(std::wstring(temp, n), L"Korvel");
  wchar_t windows[MAX_PATH] = {};
  const UINT w = GetWindowsDirectoryW(windows, MAX_PATH);
  return Join(Join(std::wstring(windows, w < MAX_PATH ? w : 0), L"Temp"), L"Korvel");
}

// A field of digits only, as a number; false for an empty or other text.
bool DigitsValue(const std::wstring& text, int& value) {
  // Four digits at most keep the value within 9999, so the sum below cannot overflow.
  if (text.empty() || text.size() > 4) return false;
  value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + (c - L'0');
  }
  return true;
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be within 1 to 12, as it indexes the table.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Programs started from one folder share its staging folder and archive,
// so their uploads take turns: one would otherwise delete or replace what
// another is packing or sending.
class FolderUploadTurn {
 public:
  explicit FolderUploadTurn(const std::wstring& uploadFolder) {
    CreateDirectoryTree(uploadFolder);
    // Opened with sharing, so another program can open the same file and compete for the lock
    // instead of failing here.
    file_ = CreateFileW(Join(uploadFolder, L"upload.lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file_ != INVALID_HANDLE_VALUE && !LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, nullptr)) {
      CloseHandle(file_);
      file_ = INVALID_HANDLE_VALUE;
    }
    // Without the lock the upload still runs, as it did alone.
    if (file_ == INVALID_HANDLE_VALUE) GLog::ErrorLog("log upload: the folder's upload lock could not be taken");
  }
  ~FolderUploadTurn() {
    // An invalid handle means the lock was not obtained, so there is nothing to release.
    if (file_ == INVALID_HANDLE_VALUE) return;
    UnlockFileEx(file_, 0, 1, 0, nullptr);
    CloseHandle(file_);
  }
  // A copy would unlock and close the same handle a second time.
  FolderUploadTurn(const FolderUploadTurn&) = delete;
  FolderUploadTurn& operator=(const FolderUploadTurn&) = delete;

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

}  // namespace

namespace log_upload_testing {
// An empty folder brings back the program's own folder.
void SetBaseFolder(const std::wstring& folder) {
  std::lock_guard<std::mutex> lock(g_baseMutex);
  g_baseFolder = folder;
}
}  // namespace log_upload_testing

// Reads the digits that start one character after the first "log", so "log_15.txt" gives 15. A
// name without digits there, such as "mylog.txt", is still accepted with number 0; only a name
// without "log" is refused. The search is case-sensitive.
bool GetLogFileNumber(const std::wstring& name, std::int64_t& number) {
  const size_t at = name.find(L"log");
  if (at == std::wstring::npos) return false;
  number = 0;
  // 18 digits at most, so the number always fits.
  for (size_t i = at + 4, digits = 0; i < name.size() && digits < 18; ++i, ++digits) {
    if (name[i] < L'0' || name[i] > L'9') break;
    number = number * 10 + (name[i] - L'0');
  }
  return true;
}

// Finds the date from the right, so the prefix may hold dashes and underscores of its own. For
// "app_2024-03-09_1.log" the part before the last underscore is "app_2024-03-09"; its last two
// dashes split off day 09 and month 03, and the underscore before them marks where year 2024
// starts. Without a prefix the year starts at the first character.
bool GetNameDate(const std::wstring& name, std::time_t& midnight) {
  const size_t lastUnderscore = name.rfind(L'_');
  if (lastUnderscore == std::wstring::npos) return false;
  const std::wstring head = name.substr(0, lastUnderscore);
  const size_t dayDash = head.rfind(L'-');
  // A dash at position 0 must be refused here, because dayDash - 1 would wrap round and the next
  // search would cover the whole text.
  if (dayDash == std::wstring::npos || dayDash == 0) return false;
  const size_t monthDash = head.rfind(L'-', dayDash - 1);
  if (monthDash == std::wstring::npos) return false;
  const size_t yearStart = head.rfind(L'_', monthDash);
  const size_t yearFrom = yearStart == std::wstring::npos ? 0 : yearStart + 1;
  int year = 0, month = 0, day = 0;
  if (!DigitsValue(head.substr(yearFrom, monthDash - yearFrom), year) ||
      !DigitsValue(head.substr(monthDash + 1, dayDash - monthDash - 1), month) ||
      !DigitsValue(head.substr(dayDash + 1), day))
    return false;
  // The month is checked before DaysInMonth uses it. Days such as February 30 have to be refused
  // here, as mktime would quietly move them into March.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_isdst = 0;
  const std::time_t t = std::mktime(&local);
  if (t == static_cast<std::time_t>(-1)) return false;
  midnight = t;
  return true;
}

// Accepts a code of zero as a number or as text: {"code":0} and {"code":"0"} succeed,
// {"code":"12"} fails. An empty reply, invalid JSON or a missing code counts as failure.
bool IsLogUploadReplySuccess(const std::string& reply) {
  if (reply.empty()) return false;
  cJSON* root = cJSON_Parse(reply.c_str());
  if (!root) return false;
  bool success = false;
  // A missing item comes back as null, for which both type checks below answer false.
  const cJSON* code = cJSON_GetObjectItem(root, "code");
  if (cJSON_IsString(code) && code->valuestring) {
    // By its leading number; a text without one reads as 0.
    success = StringToInt(code->valuestring) == 0;
  } else if (cJSON_IsNumber(code)) {
    success = code->valuedouble == 0;
  }
  // The code item belongs to root, so it must be read before this call.
  cJSON_Delete(root);
  return success;
}

CLogUploadHelper::CLogUploadHelper(const LogUploadParams& params, LogUploadProgressCallback progress,
                                   LogUploadFailedCallback failed)
    : progress_(std::move(progress)), failed_(std::move(failed)), params_(params) {}

// The result keeps its trailing separator, so callers append names directly.
std::wstring CLogUploadHelper::BaseFolder() {
  {
    std::lock_guard<std::mutex> lock(g_baseMutex);
    if (!g_baseFolder.empty()) {
      std::wstring folder = g_baseFolder;
      EnsureTrailingSlash(folder);
      return folder;
    }
  }
  wchar_t exe[260] = {};
  const DWORD n = GetModuleFileNameW(nullptr, exe, 259);
  std::wstring path(exe, n < 259 ? n : 259);
  const size_t sep = path.find_last_of(L"\\/");
  // Cuts the file name but keeps the separator: "C:\app\live.exe" becomes "C:\app\".
  path.resize(sep == std::wstring::npos ? 0 : sep + 1);
  return path;
}

// The transfer passes the user pointer back as the helper. It reports total before done, while the
// stored callback expects the sent count first, hence the swap.
int CLogUploadHelper::OnTransferProgress(std::int64_t total, std::int64_t done, const char*, void* user) {
  auto* self = static_cast<CLogUploadHelper*>(user);
  if (self && self->progress_) self->progress_(done, total);
  return 0;
}

bool CLogUploadHelper::Run() {
  // Held until Run returns, so the turn covers both the packing and the sending of the archive.
  FolderUploadTurn turn(BaseFolder() + L"LogUpLoad");
  if (!Prepare()) {
    GLog::ErrorLog("CLogUploadHelper::Run: no archive was made, nothing is sent");
    if (failed_) failed_(-1);
    return false;
  }
  std::string reply;
  const int result = HttpUploadFile(params_.url, params_.cookie, params_.directory, archivePath_,
                                    params_.fileName, reply, this, &CLogUploadHelper::OnTransferProgress);
  // A finished transfer is not enough; the server's reply must report success as well.
  const bool success = result == 0 && IsLogUploadReplySuccess(reply);
  if (!success && failed_) failed_(-1);
  GLog::InfoLog(reply.c_str());
  return success;
}

// Fills the staging folder, packs it and removes it again. Log files that do not exist are passed
// over, so the result depends on the packing alone.
bool CLogUploadHelper::Prepare() {
  const std::wstring exeFolder = BaseFolder();
  const std::wstring upload = exeFolder + L"LogUpLoad";
  const std::wstring staging = Join(upload, L"log");
  if (!IsFolder(staging)) CreateDirectoryTree(staging);

  CopyReplacing(exeFolder + L"AgoraSDK.log", Join(staging, L"AgoraSDK.log"));
  for (int i = 1; i <= 4; ++i) {
    const std::wstring name = L"AgoraSDK_" + std::to_wstring(i) + L".log";
    CopyReplacing(exeFolder + name, Join(staging, name));
  }
  CopyReplacing(exeFolder + L"AgoraRtm.log", Join(staging, L"AgoraRtm.log"));

  const std::wstring dump = Join(staging, L"dump");
  // CreateDirectoryW makes one level only, so the staging folder has to be there first.
  if (!IsFolder(dump)) CreateDirectoryW(dump.c_str(), nullptr);
  CollectRecentTempFiles(dump);

  // This only notes the candidates; CopyNewestLogFiles copies once all the numbers are known.
  CollectLogFolder(exeFolder + L"Logs", staging);
  CopyNewestLogFiles();

  // An archive of an earlier upload must never go out in place of this one.
  archivePath_ = staging + L".zip";
  DeleteFileW(archivePath_.c_str());
  SevenZip::CCompressor compressor(archivePath_);
  // The container format is 7z, whatever the extension of the path.
  compressor.SetFormat(SevenZip::ArchiveFormat::k7z);
  compressor.SetLevel(SevenZip::CompressionLevel::kDefault);
  const bool packed = compressor.CompressFolder(staging, true);
  if (!packed) {
    std::fputs("compress dir to 7z failed\n", stdout);
    std::fflush(stdout);
  }
  // Removed after a failed packing too. The archive lies beside this folder and not in it, so it
  // outlasts the deletion.
  DeleteDirectoryTree(staging);
  return packed;
}

void CLogUploadHelper::CollectLogFolder(const std::wstring& source, const std::wstring& staging) {
  for (const std::wstring& name : ListFiles(source)) {
    std::int64_t number = 0;
    if (!GetLogFileNumber(name, number)) continue;
    // Keyed by number, with the source path and the staging path as the value.
    logFiles_.emplace(number, std::make_pair(Join(source, name), Join(staging, name)));
  }
}

void CLogUploadHelper::CopyNewestLogFiles() {
  size_t copied = 0;
  // Goes from the highest number down: with numbers 3, 7 and 12 and a limit of two, 12 and 7 would
  // be copied. A failed copy uses up a place as well.
  for (auto it = logFiles_.rbegin(); it != logFiles_.rend() && copied < kNewestLogFiles; ++it, ++copied)
    CopyReplacing(it->second.first, it->second.second);
}

void CLogUploadHelper::CollectRecentTempFiles(const std::wstring& target) {
  const std::wstring folder = TempProductFolder();
  const std::time_t now = LogUploadNow();
  for (const std::wstring& name : ListFiles(folder)) {
    std::time_t dated = 0;
    // Age counts from the midnight in the name, not from the file's own time stamps. A file
    // exactly kRecentSeconds old is left out, while one dated in the future has a negative age and
    // is taken.
    if (!GetNameDate(name, dated) || now - dated >= kRecentSeconds) continue;
    CopyReplacing(Join(folder, name), Join(target, name));
  }
}

CLogUploadManager& CLogUploadManager::GetInstance() {
  // Created on first use and not deleted, so an upload thread still running at exit keeps a valid
  // manager.
  static auto* instance = new CLogUploadManager;
  return *instance;
}

// A manual-reset event that starts signalled: WaitIdle succeeds before the first upload, and one
// signal releases all waiters.
CLogUploadManager::CLogUploadManager() : idle_(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}

CLogUploadManager::~CLogUploadManager() {
  if (idle_) CloseHandle(idle_);
}

bool CLogUploadManager::Start(const LogUploadParams& params, LogUploadProgressCallback progress,
                              LogUploadCompletedCallback completed, LogUploadFailedCallback failed) {
  KRV::CAutoLock lock(this);
  if (busy_) return false;
  busy_ = true;
  // The request is complete before the thread exists, so the thread can read it without taking the
  // lock.
  params_ = params;
  progress_ = std::move(progress);
  completed_ = std::move(completed);
  failed_ = std::move(failed);
  // Changed under the same lock as busy_, so the event and the flag agree whenever the lock is
  // free.
  ResetEvent(idle_);
  HANDLE thread = CreateThread(nullptr, 0, &CLogUploadManager::_UploadThread, this, 0, nullptr);
  if (thread) {
    // Closing the handle does not stop the thread; its end is announced through idle_.
    CloseHandle(thread);
  } else {
    GLog::ErrorLog("CLogUploadManager::Start: the upload thread cannot be started");
    // No thread will undo the busy state, so it is undone here; otherwise later requests would be
    // dropped and WaitIdle would time out.
    busy_ = false;
    SetEvent(idle_);
  }
  return false;
}

bool CLogUploadManager::IsBusy() {
  KRV::CAutoLock lock(this);
  return busy_;
}

// Takes no lock, because the upload thread needs it to finish. A timeout of 0 only polls.
bool CLogUploadManager::WaitIdle(unsigned timeoutMs) { return WaitForSingleObject(idle_, timeoutMs) == WAIT_OBJECT_0; }

DWORD CLogUploadManager::_UploadThread(void* param) {
  auto* manager = static_cast<CLogUploadManager*>(param);
  // The stored request does not change while busy_ is set.
  CLogUploadHelper helper(manager->params_, manager->progress_, manager->failed_);
  // The completion callback runs before busy_ is cleared, so IsBusy still answers true inside it
  // and a new Start from there is dropped.
  if (helper.Run() && manager->completed_) manager->completed_();
  KRV::CAutoLock lock(manager);
  manager->busy_ = false;
  SetEvent(manager->idle_);
  return 0;
}
