/*
 * Checks the AES class against fixed answers and against OpenSSL's EVP cipher, enciphering and
 * deciphering. Encrypt and Decrypt work in place, so the tests compare the buffer with a
 * separately held expectation after each call. The last test settles what happens to a partial
 * block and to a key longer than 16 bytes.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "common/AES.h"

namespace {

std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> out;
  // An odd last digit is dropped and an empty string gives no bytes; "69c4" becomes 0x69, 0xc4.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Copies by range, not as a C string, because a key may hold zero bytes: the first key below
// starts with 0x00.
std::string KeyText(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Reference encipherment: AES-128-ECB without padding.
std::vector<unsigned char> OracleEncrypt(const std::string& key, const std::vector<unsigned char>& plain) {
  std::vector<unsigned char> out(plain.size() + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr);
  // With padding off the output is as long as the input, which must be whole 16-byte blocks;
  // padding would add a block that the in-place Encrypt has no room for.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int len = 0, tail = 0;
  EVP_EncryptUpdate(ctx, out.data(), &len, plain.data(), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx, out.data() + len, &tail);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(len + tail));
  return out;
}

TEST(AesTest, KnownAnswersBothWays) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
  };
  for (const auto& c : cases) {
    AES aes(KeyText(FromHex(c.key)));
    std::vector<unsigned char> buffer = FromHex(c.plain);
    aes.Encrypt(buffer.data(), buffer.size());
    EXPECT_EQ(buffer, FromHex(c.cipher)) << c.key;
    aes.Decrypt(buffer.data(), buffer.size());
    EXPECT_EQ(buffer, FromHex(c.plain)) << c.key;
  }
}

TEST(AesTest, MatchesOracleOnRandomKeysAndBuffers) {
  // The fixed seed lets a failing round be repeated.
  std::mt19937 rng(20261221);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> blocks(1, 8);
  for (int round = 0; round < 3000; ++round) {
    std::string key(16, '\0');
    for (char& ch : key) ch = static_cast<char>(byte(rng));
    // 16 to 128 bytes, in whole blocks as OracleEncrypt needs.
    std::vector<unsigned char> plain(static_cast<std::size_t>(16 * blocks(rng)));
    for (auto& b : plain) b = static_cast<unsigned char>(byte(rng));

    AES aes(key);
    std::vector<unsigned char> buffer = plain;
    aes.Encrypt(buffer.data(), buffer.size());
    ASSERT_EQ(buffer, OracleEncrypt(key, plain)) << "round " << round;
    aes.Decrypt(buffer.data(), buffer.size());
    ASSERT_EQ(buffer, plain) << "round " << round;
  }
}

TEST(AesTest, OnlyWholeBlocksAreTouchedAndLongKeysUseFirstSixteenBytes) {
  // A 22-character key acts as its first 16 bytes.
  const std::string key = "abcdefghijklmnopqrstuv";
  AES longKey(key);
  AES shortKey(key.substr(0, 16));

  // 21 bytes are one whole block and five more.
  std::vector<unsigned char> a(21, 0x41), b(21, 0x41);
  longKey.Encrypt(a.data(), a.size());
  shortKey.Encrypt(b.data(), b.size());
  EXPECT_EQ(a, b);
  // The five bytes past the last whole block stay as they were.
  for (std::size_t i = 16; i < a.size(); ++i) EXPECT_EQ(a[i], 0x41) << i;
  longKey.Decrypt(a.data(), a.size());
  EXPECT_EQ(a, std::vector<unsigned char>(21, 0x41));
}

}  // namespace
