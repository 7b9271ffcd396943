// Pieces of websocket frames as the library hands them to the client, with
// their text or binary kind and whether each is a frame's last: the
// reassembly. Properties: nothing crashes, every message is well-formed UTF-8
// without a zero byte and within the bound, a binary frame is never a
// message, and what is kept between pieces never passes the bound.
#include <cstdint>
#include <string>

#include "signalling/LWSWebsocketClient.h"
#include "support/FuzzSupport.h"

namespace {

bool WellFormed(const std::string& text) {
  // A second, plain check: decode each sequence and re-check its range.
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    std::uint32_t v = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      v = (v << 6) | (d & 0x3F);
    }
    static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < least[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  WsFrameAssembler assembler;
  while (!in.Empty()) {
    // One flag byte: bit 0 binary, bit 1 last piece, bit 2 a large piece
    // (so the bound is met); then the piece up to the next 0xFF.
    const std::uint8_t flags = in.Byte();
    std::string piece = in.Until('\xff');
    if (flags & 4) piece.append(LWSWebsocketClient::kMaxMessageBytes / 2 + 1, 'a');
    const bool binary = flags & 1;
    std::string message;
    const auto outcome = assembler.Add(piece.data(), piece.size(), binary, (flags & 2) != 0, &message);
    if (outcome == WsFrameAssembler::kMessage) {
      FUZZ_CHECK(!binary);
      FUZZ_CHECK(message.size() <= LWSWebsocketClient::kMaxMessageBytes);
      FUZZ_CHECK(message.find('\0') == std::string::npos);
      FUZZ_CHECK(WellFormed(message));
    }
    FUZZ_CHECK(assembler.Pending() <= LWSWebsocketClient::kMaxMessageBytes);
  }
  return 0;
}
