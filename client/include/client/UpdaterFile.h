// The downloaded updater from its private folder to its start: a fresh
// folder only this user can enter, the file's bytes sealed in memory, their
// digest and their detached signature checked against the publisher's public
// key, and the start of exactly those bytes. Any thread.
#pragma once

#include <sys/types.h>

#include <string>

namespace KorvelClient {

// The updater's file name ("Korvel_client_mainupdate.exe" on the platform
// the name comes from) and its signature's beside it.
constexpr const wchar_t* kUpdaterFileName = L"Korvel_client_mainupdate";
constexpr const wchar_t* kUpdaterSignatureName = L"Korvel_client_mainupdate.sig";
// A detached signature is small; a longer one is refused unread.
constexpr long long kMaxSignatureBytes = 4096;

// The publisher's public key (PEM): setting "publisher_key" of section
// "update" in korvel_service.ini beside the executable, then the environment
// KORVEL_PUBLISHER_KEY; by default "korvel_publisher.pem" beside the executable.
std::wstring PublisherKeyPath();

// A new folder under parent with a name never used before, mode 0700; empty
// (and error set) when it cannot be made.
std::wstring MakeFreshPrivateFolder(const std::wstring& parent, std::string* error);

enum class SignatureCheck { Good, NoKey, BadKey, Unsigned, Bad };
const char* SignatureCheckText(SignatureCheck check);
// An Ed25519 signature over data by the key in the PEM file at keyPath. An
// empty signature is Unsigned.
SignatureCheck VerifyDetachedSignature(const std::string& data, const std::string& signature,
                                       const std::wstring& keyPath);

// A file's bytes copied into sealed memory: nothing can change them after
// Load, so what was checked is what starts. Owned by one thread at a time.
class SealedImage {
 public:
  SealedImage() = default;
  ~SealedImage();
  SealedImage(const SealedImage&) = delete;
  SealedImage& operator=(const SealedImage&) = delete;

  // Reads a regular file of this user (no link followed); false with error.
  bool Load(const std::wstring& path, std::string* error);
  const std::string& Bytes() const { return bytes_; }
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string bytes_;
};

// Starts the sealed bytes as a program without arguments and without waiting
// (argv[0] is shownPath); the child's environment loses the dynamic loader's
// search and preload variables. False with error when it cannot start.
bool StartSealedImage(const SealedImage& image, const std::wstring& shownPath, pid_t* pid, std::string* error);

}  // namespace KorvelClient
