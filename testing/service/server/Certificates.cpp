/*
 * Creates a test CA and a server certificate signed by it by running the openssl program.
 * EnsureCertificates holds a file lock while it looks for the marker file and, if there is none,
 * calls Generate, so one process does the work while others wait. Generate runs its commands
 * through RunOpenssl and stops at the first that fails.
 */
#include "Certificates.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

extern char** environ;

namespace service {

namespace {

namespace fs = std::filesystem;

bool RunOpenssl(const std::vector<std::string>& args, std::string& error) {
  std::vector<char*> argv;
  std::string program = "openssl";
  argv.push_back(program.data());
  // posix_spawnp wants char* entries. The pointers stay valid because args outlives the call.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = "cannot run openssl";
    return false;
  }
  int status = 0;
  // Success takes a normal exit with code 0; a child killed by a signal counts as failed.
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "openssl " + args.front() + " failed";
    return false;
  }
  return true;
}

bool Generate(const fs::path& dir, std::string& error) {
  const std::string ca = (dir / "ca.crt").string(), caKey = (dir / "ca.key").string();
  const std::string key = (dir / "server.key").string(), csr = (dir / "server.csr").string();
  const std::string crt = (dir / "server.crt").string(), ext = (dir / "server.ext").string();
  {
    // The enclosing block closes the stream, so the extension file is complete before openssl
    // reads it.
    std::ofstream out(ext);
    out << "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
           "basicConstraints=CA:FALSE\n"
           "keyUsage=critical,digitalSignature,keyEncipherment\n"
           "extendedKeyUsage=serverAuth\n";
  }
  // The order matters: the self-signed CA, then the server key with its request, then the signing,
  // which reads the files of both. With -nodes the keys are written without a passphrase, so
  // openssl does not stop to ask for one.
  return RunOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                     caKey, "-out", ca, "-days", "30", "-subj", "/CN=Korvel Local Test CA", "-addext",
                     "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
                    error) &&
         RunOpenssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
                     "-out", csr, "-subj", "/CN=localhost"},
                    error) &&
         RunOpenssl({"x509", "-req", "-in", csr, "-CA", ca, "-CAkey", caKey, "-CAcreateserial", "-out", crt, "-days",
                     "30", "-extfile", ext},
                    error);
}

}  // namespace

bool EnsureCertificates(const std::string& folder, CertificateFiles& files, std::string& error) {
  const fs::path dir(folder);
  std::error_code ec;
  fs::create_directories(dir, ec);
  files.caCert = (dir / "ca.crt").string();
  files.serverCert = (dir / "server.crt").string();
  // The paths are filled in before anything can fail, so they are set even when false is returned.
  files.serverKey = (dir / "server.key").string();
  const fs::path done = dir / "ready";

  int lock = open((dir / ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (lock < 0) {
    error = "cannot open the lock file in " + folder;
    return false;
  }
  flock(lock, LOCK_EX);
  bool ok = true;
  // Checked only with the lock held: a process that waited finds the marker left by the one before
  // it and skips the work.
  if (!fs::exists(done, ec)) {
    ok = Generate(dir, error);
    // Written last and only on success, so after a failed or interrupted run the next call
    // generates again.
    if (ok) std::ofstream(done) << "ok\n";
  }
  flock(lock, LOCK_UN);
  close(lock);
  return ok;
}

}  // namespace service
