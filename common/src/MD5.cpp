/*
 * Computes MD5 digests of memory blocks and files and writes them as 32 uppercase hex digits. A
 * digest runs through Init, any number of Update calls, Final and ToHexString; the Digest methods
 * do this in order and the free functions wrap them. Update gathers input into blocks of 64 bytes
 * and Transform mixes each one into m_state. m_count holds the message length in bits and also
 * tells how full m_buffer is.
 */
#include "common/MD5.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "common/Convert.h"

namespace {

// The four round functions in their usual reduced forms, and one step of
// each round: a = b + ((a + f(b, c, d) + x + t) <<< s).
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (z & (x ^ y)); }
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }
// n must lie within 1 to 31, since a shift by 32 is undefined; the shifts used below run from 4 to
// 23.
inline std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The round function is a template argument, so each step can be inlined without a call through a
// pointer.
template <std::uint32_t (*Round)(std::uint32_t, std::uint32_t, std::uint32_t)>
inline void Step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
                 std::uint32_t t) {
  a = b + Rotl(a + Round(b, c, d) + x + t, s);
}

void ClearText(wchar_t* text) {
  // 33 characters are 32 digits and the terminator; the caller's buffer must hold them all.
  if (text) std::wmemset(text, 0, 33);
}

}  // namespace

CMD5::CMD5() { Init(); }

CMD5::~CMD5() = default;

// Must run before each new message, because Final leaves the old state and length in place.
void CMD5::Init() {
  m_count[0] = m_count[1] = 0;
  m_state[0] = 0x67452301;
  m_state[1] = 0xefcdab89;
  m_state[2] = 0x98badcfe;
  m_state[3] = 0x10325476;
  std::memset(m_buffer, 0, sizeof(m_buffer));
  std::memset(m_padding, 0, sizeof(m_padding));
  // Padding is one set bit followed by zeros, so the first byte is 0x80.
  m_padding[0] = 0x80;
}

void CMD5::Update(const unsigned char* input, std::size_t count) {
  if (!input || count == 0) return;
  // The bytes waiting in the buffer, taken from the bit count: after 70 bytes it is 560, and 560
  // >> 3 is 70, which leaves 6.
  std::size_t index = (m_count[0] >> 3) & 0x3F;
  const std::uint64_t bits = static_cast<std::uint64_t>(count) << 3;
  const std::uint32_t low = static_cast<std::uint32_t>(bits);
  m_count[0] += low;
  // A sum smaller than what was added has wrapped, so one is carried into the high word.
  if (m_count[0] < low) ++m_count[1];
  // The bits of count * 8 that lie above the low 32 are count >> 29.
  m_count[1] += static_cast<std::uint32_t>(static_cast<std::uint64_t>(count) >> 29);

  const std::size_t partLen = 64 - index;
  std::size_t i = 0;
  // Completes the waiting block first, then takes whole blocks straight from the input. With 6
  // bytes waiting and 130 new ones, 58 fill the buffer, 64 are transformed in place and 8 remain
  // for the copy below.
  if (count >= partLen) {
    std::memcpy(&m_buffer[index], input, partLen);
    Transform(m_buffer);
    for (i = partLen; i + 63 < count; i += 64) Transform(&input[i]);
    index = 0;
  }
  std::memcpy(&m_buffer[index], &input[i], count - i);
}

void CMD5::Final() {
  // The length is saved before the padding goes in, because Update counts the padding too.
  unsigned char bits[8];
  for (int i = 0; i < 4; ++i) {
    bits[i] = static_cast<unsigned char>(m_count[0] >> (8 * i));
    bits[4 + i] = static_cast<unsigned char>(m_count[1] >> (8 * i));
  }
  const std::size_t index = (m_count[0] >> 3) & 0x3F;
  // Pads to 56 bytes within a block, leaving 8 for the length. With 6 bytes waiting that takes 50;
  // with 60 it takes 60, running into a further block. The result lies within 1 to 64.
  const std::size_t padLen = index < 56 ? 56 - index : 120 - index;
  Update(m_padding, padLen);
  Update(bits, 8);
}

// Builds each word with its lowest byte first: 01 02 03 04 becomes 0x04030201. One to three bytes
// left at the end are ignored.
void CMD5::Decode(std::uint32_t* output, const unsigned char* input, std::size_t count) {
  for (std::size_t i = 0, j = 0; j + 3 < count; ++i, j += 4) {
    output[i] = static_cast<std::uint32_t>(input[j]) | (static_cast<std::uint32_t>(input[j + 1]) << 8) |
                (static_cast<std::uint32_t>(input[j + 2]) << 16) | (static_cast<std::uint32_t>(input[j + 3]) << 24);
  }
}

// The 64 steps of RFC 1321 written out, with their shifts and constants.
void CMD5::Transform(const unsigned char block[64]) {
  std::uint32_t x[16];
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(x, block, sizeof x);  // the words are little-endian already
  } else {
    Decode(x, block, 64);
  }
  // The rounds work on copies, since the old state is needed again at the end.
  std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];

  // Each call changes one variable, and the names move round so that four calls renew all four.
  // The order matters, as each step uses the result of the one before.
  Step<F>(a, b, c, d, x[0], 7, 0xd76aa478);
  Step<F>(d, a, b, c, x[1], 12, 0xe8c7b756);
  Step<F>(c, d, a, b, x[2], 17, 0x242070db);
  Step<F>(b, c, d, a, x[3], 22, 0xc1bdceee);
  Step<F>(a, b, c, d, x[4], 7, 0xf57c0faf);
  Step<F>(d, a, b, c, x[5], 12, 0x4787c62a);
  Step<F>(c, d, a, b, x[6], 17, 0xa8304613);
  Step<F>(b, c, d, a, x[7], 22, 0xfd469501);
  Step<F>(a, b, c, d, x[8], 7, 0x698098d8);
  Step<F>(d, a, b, c, x[9], 12, 0x8b44f7af);
  Step<F>(c, d, a, b, x[10], 17, 0xffff5bb1);
  Step<F>(b, c, d, a, x[11], 22, 0x895cd7be);
  Step<F>(a, b, c, d, x[12], 7, 0x6b901122);
  Step<F>(d, a, b, c, x[13], 12, 0xfd987193);
  Step<F>(c, d, a, b, x[14], 17, 0xa679438e);
  Step<F>(b, c, d, a, x[15], 22, 0x49b40821);

  // From here the words are no longer read in order: this round advances by 5 modulo 16, the next
  // by 3 and the last by 7.
  Step<G>(a, b, c, d, x[1], 5, 0xf61e2562);
  Step<G>(d, a, b, c, x[6], 9, 0xc040b340);
  Step<G>(c, d, a, b, x[11], 14, 0x265e5a51);
  Step<G>(b, c, d, a, x[0], 20, 0xe9b6c7aa);
  Step<G>(a, b, c, d, x[5], 5, 0xd62f105d);
  Step<G>(d, a, b, c, x[10], 9, 0x02441453);
  Step<G>(c, d, a, b, x[15], 14, 0xd8a1e681);
  Step<G>(b, c, d, a, x[4], 20, 0xe7d3fbc8);
  Step<G>(a, b, c, d, x[9], 5, 0x21e1cde6);
  Step<G>(d, a, b, c, x[14], 9, 0xc33707d6);
  Step<G>(c, d, a, b, x[3], 14, 0xf4d50d87);
  Step<G>(b, c, d, a, x[8], 20, 0x455a14ed);
  Step<G>(a, b, c, d, x[13], 5, 0xa9e3e905);
  Step<G>(d, a, b, c, x[2], 9, 0xfcefa3f8);
  Step<G>(c, d, a, b, x[7], 14, 0x676f02d9);
  Step<G>(b, c, d, a, x[12], 20, 0x8d2a4c8a);

  Step<H>(a, b, c, d, x[5], 4, 0xfffa3942);
  Step<H>(d, a, b, c, x[8], 11, 0x8771f681);
  Step<H>(c, d, a, b, x[11], 16, 0x6d9d6122);
  Step<H>(b, c, d, a, x[14], 23, 0xfde5380c);
  Step<H>(a, b, c, d, x[1], 4, 0xa4beea44);
  Step<H>(d, a, b, c, x[4], 11, 0x4bdecfa9);
  Step<H>(c, d, a, b, x[7], 16, 0xf6bb4b60);
  Step<H>(b, c, d, a, x[10], 23, 0xbebfbc70);
  Step<H>(a, b, c, d, x[13], 4, 0x289b7ec6);
  Step<H>(d, a, b, c, x[0], 11, 0xeaa127fa);
  Step<H>(c, d, a, b, x[3], 16, 0xd4ef3085);
  Step<H>(b, c, d, a, x[6], 23, 0x04881d05);
  Step<H>(a, b, c, d, x[9], 4, 0xd9d4d039);
  Step<H>(d, a, b, c, x[12], 11, 0xe6db99e5);
  Step<H>(c, d, a, b, x[15], 16, 0x1fa27cf8);
  Step<H>(b, c, d, a, x[2], 23, 0xc4ac5665);

  Step<I>(a, b, c, d, x[0], 6, 0xf4292244);
  Step<I>(d, a, b, c, x[7], 10, 0x432aff97);
  Step<I>(c, d, a, b, x[14], 15, 0xab9423a7);
  Step<I>(b, c, d, a, x[5], 21, 0xfc93a039);
  Step<I>(a, b, c, d, x[12], 6, 0x655b59c3);
  Step<I>(d, a, b, c, x[3], 10, 0x8f0ccc92);
  Step<I>(c, d, a, b, x[10], 15, 0xffeff47d);
  Step<I>(b, c, d, a, x[1], 21, 0x85845dd1);
  Step<I>(a, b, c, d, x[8], 6, 0x6fa87e4f);
  Step<I>(d, a, b, c, x[15], 10, 0xfe2ce6e0);
  Step<I>(c, d, a, b, x[6], 15, 0xa3014314);
  Step<I>(b, c, d, a, x[13], 21, 0x4e0811a1);
  Step<I>(a, b, c, d, x[4], 6, 0xf7537e82);
  Step<I>(d, a, b, c, x[11], 10, 0xbd3af235);
  Step<I>(c, d, a, b, x[2], 15, 0x2ad7d2bb);
  Step<I>(b, c, d, a, x[9], 21, 0xeb86d391);

  // Adding to the old state chains the blocks, so the digest depends on all of them.
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
}

void CMD5::ToHexString(wchar_t* text) const {
  if (!text) return;
  // The digest lists each word's lowest byte first, while %08X prints the highest first. Reversed,
  // 0x67452301 prints as 01234567.
  auto reversed = [](std::uint32_t v) {
    return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
  };
  std::swprintf(text, 33, L"%08X%08X%08X%08X", reversed(m_state[0]), reversed(m_state[1]), reversed(m_state[2]),
                reversed(m_state[3]));
}

void CMD5::DigestBuffer(const unsigned char* input, std::size_t count, wchar_t* text) {
  // Empty input gives an empty text and not the MD5 of an empty message.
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
  // Reads this large go straight past stdio's buffer into ours.
  std::vector<unsigned char> block(64 * 1024);
  std::size_t got;
  while ((got = std::fread(block.data(), 1, block.size(), file)) > 0) Update(block.data(), got);
  std::fclose(file);
  // An empty file gets this far too and yields the MD5 of an empty message, unlike an empty buffer
  // in DigestBuffer.
  Final();
  ToHexString(text);
}

// Returns an empty text if the file cannot be opened.
std::wstring GetFileMd5W(const std::wstring& path) {
  CMD5 md5;
  wchar_t text[33] = {0};
  md5.DigestFile(path.c_str(), text);
  return text;
}

std::string GetFileMd5(const std::wstring& path) { return WideStringToUtf8(GetFileMd5W(path)); }

// Digests the bytes of the text as they are, embedded zeros included; an empty text gives an empty
// result.
std::wstring GetStringMd5W(const std::string& text) {
  CMD5 md5;
  wchar_t digest[33] = {0};
  md5.DigestBuffer(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return digest;
}

std::string GetStringMd5(const std::string& text) { return WideStringToUtf8(GetStringMd5W(text)); }
