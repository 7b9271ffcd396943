// The archive kit: packs a folder, sub-folders included, into one 7z archive.
// Stand-in over libarchive; only the 7z format and no password are offered,
// which is all its callers ask for.
#pragma once

#include <string>

namespace SevenZip {

enum class ArchiveFormat { k7z };

// kDefault is the kit's own choice (LZMA2); kStore copies the data unpacked.
enum class CompressionLevel { kDefault, kStore };

// One archive per object; any thread, one at a time.
class CCompressor {
 public:
  explicit CCompressor(const std::wstring& archivePath);

  void SetFormat(ArchiveFormat format) { format_ = format; }
  void SetLevel(CompressionLevel level) { level_ = level; }
  const std::wstring& GetArchivePath() const { return archivePath_; }

  // Writes the archive (replacing a file of that name) with every file and
  // folder below folder, named relative to it ("dump/a.txt"); empty folders
  // are kept, symbolic links are left out and never followed. With recursive
  // false only the folder's own files go in. False when the folder cannot be
  // read or any entry cannot be written; a failed archive is removed.
  bool CompressFolder(const std::wstring& folder, bool recursive = true);

 private:
  std::wstring archivePath_;
  ArchiveFormat format_ = ArchiveFormat::k7z;
  CompressionLevel level_ = CompressionLevel::kDefault;
};

}  // namespace SevenZip
