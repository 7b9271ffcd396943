// The updater downloads: a signed, an unsigned and a tampered update, signed
// when the service starts with an Ed25519 key made then and kept only in
// memory; the public half is served for the tests to trust.
#include <cjson/cJSON.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>

#include "Routes.h"

namespace service {

namespace {

constexpr const char* kFileName = "Korvel_client_mainupdate.exe";
// Big enough that a slowed download reports its progress several times.
constexpr size_t kUpdaterBytes = 256 * 1024;

// A script that notes its start in the file the test names, then pads itself
// with comment lines the shell never reads.
std::string UpdaterScript(const std::string& kind) {
  std::string text =
      "#!/bin/sh\n"
      "# Korvel test updater (" + kind + ")\n"
      "if [ -n \"$KORVEL_TEST_UPDATER_MARK\" ]; then echo \"updater ran: " + kind +
      "\" >> \"$KORVEL_TEST_UPDATER_MARK\"; fi\n"
      "exit 0\n";
  while (text.size() < kUpdaterBytes) text += "# ........................................................\n";
  return text;
}

std::string HexMd5(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1) return "";
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

struct UpdateState {
  std::string publicPem;
  std::string signedFile, signedSig;
  std::string unsignedFile;
  std::string tamperedFile, tamperedSig;
  bool ready = false;
};

bool Sign(EVP_PKEY* key, const std::string& data, std::string* signature) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx) return false;
  size_t length = 0;
  bool ok = EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  if (ok) {
    signature->resize(length);
    ok = EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature->data()), &length,
                        reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    signature->resize(length);
  }
  EVP_MD_CTX_free(ctx);
  return ok;
}

void Prepare(UpdateState& state) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!key) return;
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio && PEM_write_bio_PUBKEY(bio, key) == 1) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    state.publicPem.assign(data, size_t(n));
  }
  BIO_free(bio);
  state.signedFile = UpdaterScript("signed");
  state.unsignedFile = UpdaterScript("unsigned");
  // Signed as the honest file, then changed on the way.
  const std::string honest = UpdaterScript("tampered");
  state.tamperedFile = honest;
  state.tamperedFile[state.tamperedFile.size() - 2] = '!';
  state.ready = !state.publicPem.empty() && Sign(key, state.signedFile, &state.signedSig) &&
                Sign(key, honest, &state.tamperedSig);
  EVP_PKEY_free(key);
}

Reply Bytes(int status, const std::string& body, const char* type = "application/octet-stream") {
  Reply reply;
  reply.status = status;
  reply.contentType = type;
  reply.body = body;
  return reply;
}

}  // namespace

// GET /update/publisher.pem                 the public key the updates are signed with
// GET /update/manifest                      {"signed"|"unsigned"|"tampered"|"oversigned": {"path", "md5"}}
// GET /update/<kind>/Korvel_client_mainupdate.exe[.sig]
//   signed: file and signature; unsigned: no signature (404); tampered: a
//   signature of other bytes than the file's; oversigned: the signed file
//   with a signature reply of more than a megabyte.
void AddUpdateRoutes(Router& router) {
  auto state = std::make_shared<UpdateState>();
  Prepare(*state);
  router.Add("/update/", [state](const Request& request) {
    if (!state->ready) return Bytes(503, "no update key", "text/plain");
    const std::string& path = request.path;
    if (path == "/update/publisher.pem") return Bytes(200, state->publicPem, "application/x-pem-file");
    if (path == "/update/manifest") {
      cJSON* root = cJSON_CreateObject();
      const std::pair<const char*, const std::string*> kinds[] = {{"signed", &state->signedFile},
                                                                  {"unsigned", &state->unsignedFile},
                                                                  {"tampered", &state->tamperedFile},
                                                                  {"oversigned", &state->signedFile}};
      for (const auto& [kind, file] : kinds) {
        cJSON* item = cJSON_AddObjectToObject(root, kind);
        cJSON_AddStringToObject(item, "path", (std::string("/update/") + kind + "/" + kFileName).c_str());
        cJSON_AddStringToObject(item, "md5", HexMd5(*file).c_str());
      }
      char* text = cJSON_PrintUnformatted(root);
      Reply reply = Bytes(200, text ? text : "", "application/json");
      cJSON_free(text);
      cJSON_Delete(root);
      return reply;
    }
    const std::string file = std::string("/") + kFileName;
    const std::string sig = file + ".sig";
    auto is = [&](const char* kind, const std::string& tail) { return path == std::string("/update/") + kind + tail; };
    if (is("signed", file)) return Bytes(200, state->signedFile);
    if (is("signed", sig)) return Bytes(200, state->signedSig);
    if (is("unsigned", file)) return Bytes(200, state->unsignedFile);
    if (is("tampered", file)) return Bytes(200, state->tamperedFile);
    if (is("tampered", sig)) return Bytes(200, state->tamperedSig);
    if (is("oversigned", file)) return Bytes(200, state->signedFile);
    // The good signature buried in a megabyte: a client must not keep it.
    if (is("oversigned", sig)) return Bytes(200, state->signedSig + std::string(1 << 20, 'x'));
    return Bytes(404, "not found", "text/plain");
  });
}

}  // namespace service
