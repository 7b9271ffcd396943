#include "common/LocalData.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "common/Convert.h"
#include "files/SafeFiles.h"

#ifndef KORVEL_LOCAL_DATA_KEY
#error "KORVEL_LOCAL_DATA_KEY (the local-data key) must come from the build"
#endif
static_assert(sizeof(KORVEL_LOCAL_DATA_KEY) - 1 >= 16, "the local-data key needs at least 16 characters");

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
  files::SaveFile(WideStringToUtf8(m_path),
                  std::string_view(reinterpret_cast<const char*>(image.data()), image.size()), 0600);
}

bool CLocalData::Load(const std::wstring& path) {
  m_path = path;
  std::string content;
  if (!files::ReadRegularFile(WideStringToUtf8(path), kMaxFileBytes, &content)) return false;
  // Only whole blocks are deciphered; a partial last block stays as read. The
  // text ends at the image's first zero byte, or at the added one.
  m_aes.Decrypt(reinterpret_cast<unsigned char*>(content.data()), content.size());
  return Parse(content.c_str());
}

bool CLocalData::Load() { return Load(std::wstring(m_path)); }
