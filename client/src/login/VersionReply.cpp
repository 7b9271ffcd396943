/*
 * Turns the server's JSON reply about a new version into an offer. Size, JSON form and status code
 * are checked first, and the caller's offer is written only when the result is kStored.
 */
#include <cjson/cJSON.h>

#include <memory>

#include "GLog.h"
#include "classroom/ClassRoomRecords.h"
#include "client/LoginLogic.h"
#include "common/FileUtil.h"

namespace KorvelClient {

VersionReplyResult ReadVersionReply(const std::string& reply, const std::wstring& fileVersion,
                                    VersionUpdateInfo& offer) {
  if (reply.size() > kMaxVersionReplyBytes) {
    GLog::ErrorLogFmt("CLoginLogic::_OnNewVersionConfigResult -> a reply of %zu bytes is not read", reply.size());
    return VersionReplyResult::kNotRead;
  }
  // The pointer frees the tree on each return path. The result node below belongs to this tree and
  // must not be freed separately.
  std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(reply.c_str()), &cJSON_Delete);
  if (!root || !cJSON_IsObject(root.get())) return VersionReplyResult::kNotRead;
  if (ReadJsonInt(root.get(), "statusCode") != 200) {
    const std::string message = ReadJsonText(root.get(), "message");
    if (!message.empty()) GLog::InfoLogFmt("CLoginLogic::_OnNewVersionConfigResult -> %s", message.c_str());
    return VersionReplyResult::kRefused;
  }
  const cJSON* result = cJSON_GetObjectItem(root.get(), "result");
  if (!cJSON_IsObject(result)) return VersionReplyResult::kNotRead;
  VersionUpdateInfo read;
  read.versionName = ReadJsonWide(result, "versionName");
  read.description = ReadJsonWide(result, "description");
  read.downloadUrl = ReadJsonWide(result, "downloadUrl");
  read.md5 = ReadJsonWide(result, "md5");
  read.createTime = ReadJsonWide(result, "createTime");
  const int updateMode = ReadJsonInt(result, "updateMode");
  read.versionText = VersionNumberToString(ReadJsonInt(result, "versionCode"));
  // Only a version known to be newer is offered: one that cannot be
  // compared (a malformed code, or no file version) offers nothing.
  if (CompareVersionStrings(fileVersion, read.versionText) == 2) {
    read.hasUpdate = 1;
    // The server's 0 becomes mode 1, an offer the user may decline; 1 becomes mode 2, after which
    // the main window closes. Another value gives 0: the badge shows, but no dialog opens.
    read.mode = updateMode == 0 ? 1 : updateMode == 1 ? 2 : 0;
  }
  // Also reached when the version is not newer, so an earlier offer is then replaced by one
  // without an update.
  offer = read;
  return VersionReplyResult::kStored;
}

}  // namespace KorvelClient
