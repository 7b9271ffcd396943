// Test helpers: what a 7z archive holds, read back with libarchive and with
// the 7z command-line tool when one is installed.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "sevenzip/Utf8Locale.h"

namespace testsupport {

// Entry name -> content; folders end with "/" and have no content.
struct ArchiveContents {
  bool ok = false;
  std::string format;
  std::string error;
  std::map<std::string, std::string> entries;
};

inline ArchiveContents ReadArchive(const std::string& path) {
  SevenZip::CUtf8ThreadLocale utf8;
  ArchiveContents out;
  archive* a = archive_read_new();
  archive_read_support_format_all(a);
  archive_read_support_filter_all(a);
  if (archive_read_open_filename(a, path.c_str(), 16384) != ARCHIVE_OK) {
    out.error = archive_error_string(a) ? archive_error_string(a) : "cannot open";
    archive_read_free(a);
    return out;
  }
  archive_entry* entry = nullptr;
  int r = ARCHIVE_OK;
  while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
    if (out.format.empty() && archive_format_name(a)) out.format = archive_format_name(a);
    std::string name = archive_entry_pathname_utf8(entry) ? archive_entry_pathname_utf8(entry) : "";
    if (archive_entry_filetype(entry) == AE_IFDIR) {
      if (name.empty() || name.back() != '/') name += '/';
      out.entries[name];
      continue;
    }
    std::string content;
    char buffer[8192];
    la_ssize_t n = 0;
    while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0) content.append(buffer, size_t(n));
    if (n < 0) {
      out.error = archive_error_string(a) ? archive_error_string(a) : "read error";
      archive_read_free(a);
      return out;
    }
    out.entries[name] = content;
  }
  out.ok = r == ARCHIVE_EOF;
  if (!out.ok) out.error = archive_error_string(a) ? archive_error_string(a) : "header error";
  archive_read_free(a);
  return out;
}

// The installed 7z tool ("7zz" or "7z"), empty when there is none.
inline std::string SevenZipTool() {
  for (const char* name : {"7zz", "7z"}) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
      std::string path = std::string(dir) + name;
      if (std::filesystem::exists(path)) return path;
    }
  }
  return "";
}

// Extracts the archive with the tool into folder; the tool's exit status.
inline int ExtractWithTool(const std::string& tool, const std::string& archivePath, const std::string& folder) {
  std::string command = "LC_ALL=C.UTF-8 '" + tool + "' x -y -bd -o'" + folder + "' '" + archivePath + "' >/dev/null 2>&1";
  return std::system(command.c_str());
}

// Every file below folder, relative name -> content; folders end with "/".
inline std::map<std::string, std::string> ReadTree(const std::string& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string name = it->path().lexically_relative(folder).generic_string();
    if (it->is_directory()) {
      out[name + "/"];
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      out[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return out;
}

}  // namespace testsupport
