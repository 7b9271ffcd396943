#include "common/MD5.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "common/Convert.h"

namespace {

inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & z) | (y & ~z); }
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }
inline std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Per-step shift amounts and sine-derived constants of the 64 steps.
const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

const std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

void ClearText(wchar_t* text) {
  if (text) std::wmemset(text, 0, 33);
}

}  // namespace

CMD5::CMD5() { Init(); }

CMD5::~CMD5() = default;

void CMD5::Init() {
  m_count[0] = m_count[1] = 0;
  m_state[0] = 0x67452301;
  m_state[1] = 0xefcdab89;
  m_state[2] = 0x98badcfe;
  m_state[3] = 0x10325476;
  std::memset(m_buffer, 0, sizeof(m_buffer));
  std::memset(m_padding, 0, sizeof(m_padding));
  m_padding[0] = 0x80;
}

void CMD5::Update(const unsigned char* input, std::size_t count) {
  if (!input || count == 0) return;
  std::size_t index = (m_count[0] >> 3) & 0x3F;
  const std::uint64_t bits = static_cast<std::uint64_t>(count) << 3;
  const std::uint32_t low = static_cast<std::uint32_t>(bits);
  m_count[0] += low;
  if (m_count[0] < low) ++m_count[1];
  m_count[1] += static_cast<std::uint32_t>(static_cast<std::uint64_t>(count) >> 29);

  const std::size_t partLen = 64 - index;
  std::size_t i = 0;
  if (count >= partLen) {
    std::memcpy(&m_buffer[index], input, partLen);
    Transform(m_buffer);
    for (i = partLen; i + 63 < count; i += 64) Transform(&input[i]);
    index = 0;
  }
  std::memcpy(&m_buffer[index], &input[i], count - i);
}

void CMD5::Final() {
  unsigned char bits[8];
  for (int i = 0; i < 4; ++i) {
    bits[i] = static_cast<unsigned char>(m_count[0] >> (8 * i));
    bits[4 + i] = static_cast<unsigned char>(m_count[1] >> (8 * i));
  }
  const std::size_t index = (m_count[0] >> 3) & 0x3F;
  const std::size_t padLen = index < 56 ? 56 - index : 120 - index;
  Update(m_padding, padLen);
  Update(bits, 8);
}

void CMD5::Decode(std::uint32_t* output, const unsigned char* input, std::size_t count) {
  for (std::size_t i = 0, j = 0; j + 3 < count; ++i, j += 4) {
    output[i] = static_cast<std::uint32_t>(input[j]) | (static_cast<std::uint32_t>(input[j + 1]) << 8) |
                (static_cast<std::uint32_t>(input[j + 2]) << 16) | (static_cast<std::uint32_t>(input[j + 3]) << 24);
  }
}

void CMD5::Transform(const unsigned char block[64]) {
  std::uint32_t x[16];
  Decode(x, block, 64);
  std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
  for (int step = 0; step < 64; ++step) {
    std::uint32_t f;
    int g;
    switch (step / 16) {
      case 0: f = F(b, c, d); g = step; break;
      case 1: f = G(b, c, d); g = (5 * step + 1) % 16; break;
      case 2: f = H(b, c, d); g = (3 * step + 5) % 16; break;
      default: f = I(b, c, d); g = (7 * step) % 16; break;
    }
    const std::uint32_t next = b + Rotl(a + f + kSine[step] + x[g], kShift[step]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
}

void CMD5::ToHexString(wchar_t* text) const {
  if (!text) return;
  auto reversed = [](std::uint32_t v) {
    return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
  };
  std::swprintf(text, 33, L"%08X%08X%08X%08X", reversed(m_state[0]), reversed(m_state[1]), reversed(m_state[2]),
                reversed(m_state[3]));
}

void CMD5::DigestBuffer(const unsigned char* input, std::size_t count, wchar_t* text) {
  if (!input || count == 0) {
    ClearText(text);
    return;
  }
  Init();
  Update(input, count);
  Final();
  ToHexString(text);
}

void CMD5::DigestFile(const wchar_t* path, wchar_t* text) {
  Init();
  // Opened for reading and writing: a file another party holds read-only
  // counts as not digestible, which callers treat as a mismatch.
  FILE* file = path ? std::fopen(WideToUtf8(path).c_str(), "r+b") : nullptr;
  if (!file) {
    ClearText(text);
    return;
  }
  unsigned char block[1024];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof(block), file)) > 0) Update(block, got);
  std::fclose(file);
  Final();
  ToHexString(text);
}

std::wstring GetFileMd5W(const std::wstring& path) {
  CMD5 md5;
  wchar_t text[33] = {0};
  md5.DigestFile(path.c_str(), text);
  return text;
}

std::string GetFileMd5(const std::wstring& path) { return WideStringToUtf8(GetFileMd5W(path)); }

std::wstring GetStringMd5W(const std::string& text) {
  CMD5 md5;
  wchar_t digest[33] = {0};
  md5.DigestBuffer(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return digest;
}

std::string GetStringMd5(const std::string& text) { return WideStringToUtf8(GetStringMd5W(text)); }
