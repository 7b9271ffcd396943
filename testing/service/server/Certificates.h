// The test certificate authority and the server certificate (localhost and
// 127.0.0.1), made with the openssl command on first use in a build folder.
#pragma once

#include <string>

namespace service {

struct CertificateFiles {
  std::string caCert;
  std::string serverCert;
  std::string serverKey;
};

// Makes the files in folder unless they are there already; safe when several
// processes start at once. Returns false with a reason in error.
bool EnsureCertificates(const std::string& folder, CertificateFiles& files, std::string& error);

}  // namespace service
