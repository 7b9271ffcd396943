/*
 * Packs a folder in two passes: the tree is first listed and sorted in full, then each listed path
 * is written as a header followed, for regular files, by its data. The list is complete before the
 * archive is opened, so the output being written does not feed the walk. Failures travel up as
 * false, stop the loop and lead to one cleanup point at the end, while unique_ptr deleters release
 * the library handles and files on each path out.
 */
#include "sevenzip/Compressor.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "sevenzip/Utf8Locale.h"
#include "win32/textconv.h"

namespace SevenZip {

namespace fs = std::filesystem;

namespace {

struct ArchiveCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryCloser {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Files and folders below root, named relative to it in a stable order.
bool ListEntries(const fs::path& root, bool recursive, const fs::path& skip, std::vector<fs::path>& out) {
  std::error_code ec;
  // symlink_status does not follow links, so a root that is itself a symbolic link is refused.
  if (!fs::is_directory(fs::symlink_status(root, ec))) return false;
  if (recursive) {
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    if (ec) return false;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) return false;
      out.push_back(it->path());
    }
  } else {
    fs::directory_iterator it(root, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return false;
      if (!it->is_directory(ec)) out.push_back(it->path());
    }
  }
  // An archive placed inside the folder must not pack itself: with root "dump" and target
  // "dump/out.7z", a file left by an earlier run is dropped here. Paths are compared as text.
  std::erase_if(out, [&](const fs::path& p) { return !skip.empty() && p == skip; });
  // Paths compare part by part, so a folder precedes its contents: "a", then "a/b".
  std::sort(out.begin(), out.end());
  return true;
}

bool WriteFileData(archive* a, const fs::path& path) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  std::vector<char> buffer(64 * 1024);
  while (true) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (n > 0 && archive_write_data(a, buffer.data(), n) != static_cast<la_ssize_t>(n)) return false;
    // A short read means end of file or an error, and ferror tells them apart. A 100000-byte file
    // gives 65536, then 34464 and stops; one of exactly 65536 bytes needs a second read that
    // returns 0.
    if (n < buffer.size()) return std::ferror(file.get()) == 0;
  }
}

// One entry; links and other special files are passed over.
bool WriteEntry(archive* a, const fs::path& root, const fs::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  const bool isDir = S_ISDIR(st.st_mode);
  if (!isDir && !S_ISREG(st.st_mode)) return true;
  std::unique_ptr<archive_entry, EntryCloser> entry(archive_entry_new());
  if (!entry) return false;
  const std::string name = path.lexically_relative(root).generic_string();
  archive_entry_set_pathname_utf8(entry.get(), name.c_str());
  archive_entry_set_filetype(entry.get(), isDir ? AE_IFDIR : AE_IFREG);
  archive_entry_set_perm(entry.get(), st.st_mode & 07777);
  archive_entry_set_size(entry.get(), isDir ? 0 : st.st_size);
  archive_entry_set_mtime(entry.get(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  // The size must be set before this call, and the data may only follow it. A mere warning from
  // the library also counts as failure.
  if (archive_write_header(a, entry.get()) != ARCHIVE_OK) return false;
  return isDir || WriteFileData(a, path);
}

}  // namespace

CCompressor::CCompressor(const std::wstring& archivePath) : archivePath_(archivePath) {}

bool CCompressor::CompressFolder(const std::wstring& folder, bool recursive) {
  if (format_ != ArchiveFormat::k7z || archivePath_.empty()) return false;
  const fs::path root(win32::Utf8FromWide(folder));
  const fs::path target(win32::Utf8FromWide(archivePath_));
  std::vector<fs::path> entries;
  if (root.empty() || !ListEntries(root, recursive, target, entries)) return false;

  bool ok = false;
  {
    // Declared before the writer so that it is destroyed after it: names are still converted while
    // the archive closes.
    CUtf8ThreadLocale utf8;
    std::unique_ptr<archive, ArchiveCloser> a(archive_write_new());
    ok = a && archive_write_set_format_7zip(a.get()) == ARCHIVE_OK &&
         archive_write_set_format_option(a.get(), "7zip", "compression",
                                         level_ == CompressionLevel::kStore ? "store" : "lzma2") == ARCHIVE_OK &&
         archive_write_open_filename(a.get(), target.c_str()) == ARCHIVE_OK;
    for (size_t i = 0; ok && i < entries.size(); ++i) ok = WriteEntry(a.get(), root, entries[i]);
    // The 7z header is written at close: only then is the archive whole.
    if (a && archive_write_close(a.get()) != ARCHIVE_OK) ok = false;
  }
  // The writer is gone by now, so its file is closed before removal. The early returns above never
  // reach this, leaving an existing archive untouched.
  if (!ok) {
    std::error_code ec;
    fs::remove(target, ec);
  }
  return ok;
}

}  // namespace SevenZip
