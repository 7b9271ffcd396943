#include "common/LocalData.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "common/Convert.h"

#ifndef KORVEL_LOCAL_DATA_KEY
#error "KORVEL_LOCAL_DATA_KEY (the local-data key) must come from the build"
#endif
static_assert(sizeof(KORVEL_LOCAL_DATA_KEY) - 1 >= 16, "the local-data key needs at least 16 characters");

namespace {

struct FileCloser {
  void operator()(FILE* file) const {
    if (file) std::fclose(file);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

}  // namespace

CLocalData::CLocalData() : m_aes(KORVEL_LOCAL_DATA_KEY) {}

CLocalData::~CLocalData() = default;

bool CLocalData::Parse(const char* /*text*/) { return false; }

bool CLocalData::Serialise(std::string& /*text*/) { return false; }

void CLocalData::Save() {
  std::string text;
  if (!Serialise(text) || text.empty()) return;

  // The text, then zeros up to the next multiple of 16 above its length.
  const std::size_t n = text.size();
  std::vector<unsigned char> image(n - (n % 16) + 16, 0);
  std::copy(text.begin(), text.end(), image.begin());
  m_aes.Encrypt(image.data(), image.size());

  if (m_path.empty()) return;
  const std::string path = WideStringToUtf8(m_path);
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return;
  File file(fdopen(fd, "wb"));
  if (!file) {
    close(fd);
    unlink(temporary.c_str());
    return;
  }
  const bool written = std::fwrite(image.data(), 1, image.size(), file.get()) == image.size() &&
                       std::fflush(file.get()) == 0 && fsync(fileno(file.get())) == 0;
  const bool closed = std::fclose(file.release()) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) unlink(temporary.c_str());
}

bool CLocalData::Load(const std::wstring& path) {
  m_path = path;
  File file(std::fopen(WideStringToUtf8(path).c_str(), "rb"));
  if (!file) return false;
  // A folder opens for reading here but holds no settings.
  struct stat info {};
  if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
  const long length = std::ftell(file.get());
  if (length < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[static_cast<std::size_t>(length) + 1]);
  if (!buffer) return false;
  const std::size_t got = std::fread(buffer.get(), 1, static_cast<std::size_t>(length), file.get());
  buffer[got] = 0;
  // Only whole blocks are deciphered; a partial last block stays as read.
  m_aes.Decrypt(buffer.get(), got);
  return Parse(reinterpret_cast<const char*>(buffer.get()));
}

bool CLocalData::Load() { return Load(std::wstring(m_path)); }
