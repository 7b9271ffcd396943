/*
 * Finds the publisher key, checks a detached Ed25519 signature and starts an updater from memory
 * instead of from its path. SealedImage::Load copies the file into a sealed memfd and keeps the
 * same bytes in bytes_, so the two stay identical even when the file on disk changes later.
 * StartSealedImage needs a successful Load first, because it executes that descriptor. Failures
 * come back as false, an empty string or a SignatureCheck value, and the error argument may be
 * null.
 */
#include "client/UpdaterFile.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/AppPaths.h"
#include "win32/ini.h"
#include "win32/textconv.h"

extern char** environ;

namespace KorvelClient {

namespace {

std::string Narrow(const std::wstring& text) { return win32::Utf8FromWide(text); }

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The updater runs with our rights: nothing may steer its loader.
bool IsLoaderVariable(const char* entry) {
  // Each name includes its equals sign, so the prefix test hits the whole name: LD_PRELOAD=x
  // matches, LD_PRELOADED=x does not.
  static const char* const kNames[] = {"LD_PRELOAD=", "LD_LIBRARY_PATH=", "LD_AUDIT=", "LD_DEBUG_OUTPUT="};
  for (const char* name : kNames)
    if (std::strncmp(entry, name, std::strlen(name)) == 0) return true;
  return false;
}

}  // namespace

// Later sources override earlier ones: the file beside the executable, then the ini entry, then
// the environment variable. An empty or absent entry leaves the earlier choice in place.
std::wstring PublisherKeyPath() {
  const std::wstring exeDir = CAppPaths::GetInstance().GetExeDir();
  std::wstring path = exeDir + L"korvel_publisher.pem";
  const std::wstring ini = exeDir + L"korvel_service.ini";
  wchar_t buffer[1024] = {};
  if (GetPrivateProfileStringW(L"update", L"publisher_key", L"", buffer, 1024, ini.c_str()) > 0) path = buffer;
  if (const char* env = std::getenv("KORVEL_PUBLISHER_KEY"); env && *env) path = win32::WideFromUtf8(env);
  return path;
}

// The parent must already exist, since mkdtemp creates only the last folder. The result is empty
// on failure.
std::wstring MakeFreshPrivateFolder(const std::wstring& parent, std::string* error) {
  if (parent.empty()) {
    if (error) *error = "no download folder";
    return L"";
  }
  std::string pattern = (std::filesystem::path(Narrow(parent)) / "update-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters, so it needs a writable, zero-terminated
  // copy.
  std::vector<char> text(pattern.begin(), pattern.end());
  text.push_back('\0');
  // mkdtemp makes a new name each time, mode 0700.
  if (!mkdtemp(text.data())) {
    if (error) *error = ErrnoText("mkdtemp");
    return L"";
  }
  return win32::WideFromUtf8(text.data());
}

const char* SignatureCheckText(SignatureCheck check) {
  switch (check) {
    case SignatureCheck::Good:
      return "good";
    case SignatureCheck::NoKey:
      return "no publisher key";
    case SignatureCheck::BadKey:
      return "publisher key unusable";
    case SignatureCheck::Unsigned:
      return "unsigned";
    case SignatureCheck::Bad:
      return "bad signature";
  }
  return "?";
}

// The key is judged before the signature, so an absent key gives NoKey even when the signature is
// empty too.
SignatureCheck VerifyDetachedSignature(const std::string& data, const std::string& signature,
                                       const std::wstring& keyPath) {
  FILE* file = std::fopen(Narrow(keyPath).c_str(), "rb");
  if (!file) return SignatureCheck::NoKey;
  EVP_PKEY* key = PEM_read_PUBKEY(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  if (!key) return SignatureCheck::BadKey;
  // Bad is the starting value, so a failed context allocation or a failed initialisation also ends
  // as Bad, not as Good.
  SignatureCheck result = SignatureCheck::Bad;
  if (EVP_PKEY_id(key) != EVP_PKEY_ED25519) {
    result = SignatureCheck::BadKey;
  } else if (signature.empty()) {
    result = SignatureCheck::Unsigned;
  } else if (EVP_MD_CTX* ctx = EVP_MD_CTX_new()) {
    // Ed25519 takes the whole message in one call and does its own hashing, hence the null digest
    // and no update steps. Only a return of 1 counts as valid; 0 and negative values both mean
    // failure.
    if (EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                         reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1)
      result = SignatureCheck::Good;
    EVP_MD_CTX_free(ctx);
  }
  EVP_PKEY_free(key);
  return result;
}

SealedImage::~SealedImage() {
  if (fd_ >= 0) close(fd_);
}

// The held image is replaced only at the very end, so a failed Load leaves the earlier descriptor
// and bytes as they were.
bool SealedImage::Load(const std::wstring& path, std::string* error) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
  const int in = open(Narrow(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) {
    if (error) *error = ErrnoText("open");
    return false;
  }
  struct stat st {};
  // The checks use the open descriptor, not the path, so they apply to the very file that is read
  // below.
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    if (error) *error = "not a regular file of this user";
    close(in);
    return false;
  }
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The text is made before close, which may change errno.
      if (error) *error = ErrnoText("read");
      close(in);
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, size_t(n));
  }
  close(in);
  const int fd = memfd_create("korvel-updater", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    if (error) *error = ErrnoText("memfd_create");
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the data, so done moves on by what was accepted: with 100 bytes
    // and a first write of 60, the next one starts at offset 60 and asks for 40.
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (error) *error = ErrnoText("write");
      close(fd);
      return false;
    }
    done += size_t(n);
  }
  // Sealing has to follow the last write, because F_SEAL_WRITE makes later writes fail. The other
  // seals fix the size and the set of seals itself.
  if (fchmod(fd, 0700) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    if (error) *error = ErrnoText("seal");
    close(fd);
    return false;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  bytes_ = std::move(bytes);
  return true;
}

bool StartSealedImage(const SealedImage& image, const std::wstring& shownPath, pid_t* pid, std::string* error) {
  if (image.Fd() < 0) {
    if (error) *error = "nothing loaded";
    return false;
  }
  // The child reaches the sealed copy through its own descriptor table: the
  // same descriptor number, kept open across exec by the dup2 onto itself.
  const std::string program = "/proc/self/fd/" + std::to_string(image.Fd());
  // The shown path becomes only argv[0]; the program that runs is the sealed copy behind the
  // descriptor.
  std::string arg0 = Narrow(shownPath);
  char* argv[] = {arg0.data(), nullptr};
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (!IsLoaderVariable(*e)) envp.push_back(*e);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, image.Fd(), image.Fd());
  pid_t child = -1;
  const int rc = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno, so ErrnoText would give the
  // wrong text here.
  if (rc != 0) {
    if (error) *error = std::string("posix_spawn: ") + std::strerror(rc);
    return false;
  }
  // The thread below collects this child, so a caller that also waits on the pid may find it
  // already gone.
  if (pid) *pid = child;
  // Not waited for; its end is collected so it leaves no zombie behind.
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace KorvelClient
