// Deployment settings of the websocket signalling: the two constants of the
// login proof, which the signalling server shares, and the CA bundle that
// vouches for a wss server. Built-in defaults, overridden by
// "korvel_service.ini" beside the executables (section "signalling":
// proof_multiplier, proof_addend, ws_ca_bundle) and then by the environment
// (KORVEL_WS_PROOF_MULTIPLIER, KORVEL_WS_PROOF_ADDEND, KORVEL_WS_CA_BUNDLE).
// The CA bundle defaults to "ca-bundle.crt" in the executable's folder, never
// the working directory.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace KRV {

// Guarded by its own mutex: read from any thread, loaded at first use.
class CSignallingSettings {
 public:
  static CSignallingSettings& Instance();

  static constexpr std::uint64_t kDefaultProofMultiplier = 2862933555777941757ull;
  static constexpr std::uint64_t kDefaultProofAddend = 3037000493ull;

  CSignallingSettings();  // the built-in defaults, the CA beside the executable
  void Load(const std::string& folder);

  std::uint64_t ProofMultiplier() const;
  std::uint64_t ProofAddend() const;
  std::string WsCaBundle() const;

  void SetProofMultiplier(std::uint64_t value);
  void SetProofAddend(std::uint64_t value);
  void SetWsCaBundle(const std::string& path);

 private:
  mutable std::mutex mutex_;
  std::uint64_t multiplier_;
  std::uint64_t addend_;
  std::string caBundle_;
};

// The login proof of calendar second t: the lower-case MD5 of the signed
// decimal text of t * multiplier + addend, computed in unsigned 64-bit so it
// wraps instead of overflowing.
std::string MakeLoginProof(std::int64_t t, std::uint64_t multiplier, std::uint64_t addend);

}  // namespace KRV
