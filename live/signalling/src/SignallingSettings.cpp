/*
 * Keeps the two login proof numbers and the CA bundle path for the whole process, and computes the
 * proof. Load starts from the defaults, lets the ini file override them and the environment
 * override both, then publishes the three values under the lock.
 */
#include "signalling/SignallingSettings.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "common/Convert.h"
#include "common/MD5.h"
#include "common/ServiceSettings.h"
#include "common/src/IniText.h"

namespace KRV {

namespace {

// A whole unsigned decimal number, or nothing.
bool ParseU64(const std::string& text, std::uint64_t* out) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits. On failure *out stays
  // untouched, so callers keep their earlier value.
  if (text.empty() || text.size() > 20) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  // strtoull reports overflow only through errno, so it is cleared first: twenty nines pass the
  // length check and fail here.
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || !end || *end) return false;
  *out = v;
  return true;
}

std::string DefaultCaBundle() { return GetExeFolderA() + "ca-bundle.crt"; }

}  // namespace

CSignallingSettings& CSignallingSettings::Instance() {
  // Loaded once at first use and never destroyed, so it stays usable during process exit.
  static CSignallingSettings* instance = [] {
    auto* s = new CSignallingSettings();
    s->Load(GetExeFolderA());
    return s;
  }();
  return *instance;
}

CSignallingSettings::CSignallingSettings()
    : multiplier_(kDefaultProofMultiplier), addend_(kDefaultProofAddend), caBundle_(DefaultCaBundle()) {}

void CSignallingSettings::Load(const std::string& folder) {
  std::uint64_t multiplier = kDefaultProofMultiplier, addend = kDefaultProofAddend;
  std::string ca = DefaultCaBundle();
  const std::string file = (std::filesystem::path(folder) / CServiceSettings::FileName()).string();
  if (auto v = detail::ReadIniValue(file, "signalling", "proof_multiplier")) ParseU64(*v, &multiplier);
  if (auto v = detail::ReadIniValue(file, "signalling", "proof_addend")) ParseU64(*v, &addend);
  if (auto v = detail::ReadIniValue(file, "signalling", "ws_ca_bundle"); v && !v->empty()) {
    std::filesystem::path p(*v);
    // A relative path counts from the given folder, not from the working directory.
    ca = p.is_absolute() ? p.string() : (std::filesystem::path(folder) / p).string();
  }
  // An empty variable counts as unset, and a malformed number leaves the ini or default value.
  if (const char* v = std::getenv("KORVEL_WS_PROOF_MULTIPLIER"); v && *v) ParseU64(v, &multiplier);
  if (const char* v = std::getenv("KORVEL_WS_PROOF_ADDEND"); v && *v) ParseU64(v, &addend);
  if (const char* v = std::getenv("KORVEL_WS_CA_BUNDLE"); v && *v) ca = v;
  // Taken only after the file has been read, so readers do not wait for the disk.
  std::lock_guard<std::mutex> lock(mutex_);
  multiplier_ = multiplier;
  addend_ = addend;
  caBundle_ = ca;
}

std::uint64_t CSignallingSettings::ProofMultiplier() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return multiplier_;
}
std::uint64_t CSignallingSettings::ProofAddend() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return addend_;
}
std::string CSignallingSettings::WsCaBundle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return caBundle_;
}
void CSignallingSettings::SetProofMultiplier(std::uint64_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  multiplier_ = value;
}
void CSignallingSettings::SetProofAddend(std::uint64_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  addend_ = value;
}
void CSignallingSettings::SetWsCaBundle(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  caBundle_ = path;
}

std::string MakeLoginProof(std::int64_t t, std::uint64_t multiplier, std::uint64_t addend) {
  // Unsigned arithmetic wraps modulo 2^64 where signed overflow would be undefined. The result is
  // printed as signed: t = -1 with multiplier 1 and addend 0 hashes the text "-1".
  const std::uint64_t n = static_cast<std::uint64_t>(t) * multiplier + addend;
  std::string digest = GetStringMd5(std::to_string(static_cast<std::int64_t>(n)));
  for (char& c : digest) c = char(std::tolower(static_cast<unsigned char>(c)));
  return digest;
}

}  // namespace KRV
