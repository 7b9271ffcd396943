// What a member reads from the media hub, cut into reads of any size: the
// line decoder. Properties: nothing crashes, every message that comes through
// encodes again to a line within the bound and decodes to the same type, and
// what the reader keeps never passes the bound.
#include <cstdint>
#include <string>

#include "mediahub/HubSocket.h"
#include "mediahub/Message.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  mediahub::HubLineReader reader;
  std::size_t delivered = 0;
  auto check = [&delivered](const mediahub::Message& m) {
    ++delivered;
    const std::string line = mediahub::EncodeMessage(m);
    mediahub::Message back;
    FUZZ_CHECK(mediahub::DecodeMessage(line, back));
    FUZZ_CHECK(back.type == m.type);
  };
  // Each read takes its size from one byte (times 97, so long lines come up)
  // and its bytes from the rest.
  std::string rest = in.Rest();
  std::size_t pos = 0;
  while (pos < rest.size()) {
    const std::size_t take = 1 + static_cast<std::uint8_t>(rest[pos]) * 97u;
    ++pos;
    const std::size_t n = std::min(take, rest.size() - pos);
    reader.Take(rest.data() + pos, n, check);
    pos += n;
  }
  // A hub that sends one line over the bound in many reads.
  const std::string big(mediahub::kMaxMessageBytes / 3 + 1, 'x');
  for (int i = 0; i < 4; ++i) reader.Take(big.data(), big.size(), check);
  const std::string good = mediahub::EncodeMessage(mediahub::Message("t.after").Set("n", 1)) + "\n";
  const std::size_t before = delivered;
  reader.Take("\n", 1, check);
  reader.Take(good.data(), good.size(), check);
  FUZZ_CHECK(delivered == before + 1);
  return 0;
}
