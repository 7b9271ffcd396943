// AES-128 block cipher: 16-byte blocks, 10 rounds, applied block by block with
// no chaining. Holds only its expanded key, so one object serves one thread at
// a time (or several readers once constructed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class AES {
 public:
  // Uses the first 16 bytes of the key text; a shorter text is padded with
  // zero bytes rather than read past its end.
  explicit AES(const std::string& key);
  virtual ~AES();

  // Enciphers / deciphers in place every whole 16-byte block within length.
  // Trailing bytes that do not fill a block are left as they are.
  unsigned char* Encrypt(unsigned char* buffer, std::size_t length);
  unsigned char* Decrypt(unsigned char* buffer, std::size_t length);

  void EncryptBlock(const unsigned char in[16], unsigned char out[16]) const;
  void DecryptBlock(const unsigned char in[16], unsigned char out[16]) const;

 private:
  unsigned char m_roundKeys[11][16];
};
