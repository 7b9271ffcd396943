// MD5 digests of memory and files, as 32 upper-case hexadecimal digits. An
// empty text stands for "no digest". Each call uses its own CMD5 object, so
// there is no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CMD5 {
 public:
  CMD5();
  ~CMD5();

  void Init();
  void Update(const unsigned char* input, std::size_t count);
  void Final();
  void Transform(const unsigned char block[64]);
  static void Decode(std::uint32_t* output, const unsigned char* input, std::size_t count);
  // Writes 32 digits and a terminator into a buffer of 33.
  void ToHexString(wchar_t* text) const;

  // Both fill text (33 characters) with the digest, or with zeros (an empty
  // text) when there is nothing to digest or the file cannot be opened.
  void DigestBuffer(const unsigned char* input, std::size_t count, wchar_t* text);
  void DigestFile(const wchar_t* path, wchar_t* text);

 private:
  std::uint32_t m_state[4];
  std::uint32_t m_count[2];  // bits hashed so far, low word first
  unsigned char m_buffer[64];
  unsigned char m_padding[64];
};

std::wstring GetFileMd5W(const std::wstring& path);
std::string GetFileMd5(const std::wstring& path);
std::wstring GetStringMd5W(const std::string& text);
std::string GetStringMd5(const std::string& text);
