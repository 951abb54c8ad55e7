// The channel's frame reader and message decoders on arbitrary bytes, as the
// service and a panel meet them from a peer: the input is a byte stream, cut
// into pieces whose sizes the first byte chooses. Every body stays within its
// bound, every decoded message encodes to a frame that decodes to the same
// message, no body decodes as two kinds, and a broken reader yields nothing
// more.
#include <cstdint>
#include <span>

#include "channel/channel_codec.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlaven::channel;
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);

  FrameReader reader;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    const bool wasBroken = reader.broken();
    reader.feed(stream.subspan(at, std::min(piece, stream.size() - at)));
    while (std::optional<std::vector<std::uint8_t>> body = reader.next()) {
      FUZZ_CHECK(!wasBroken);
      FUZZ_CHECK(!body->empty() && body->size() <= kMaxBodyBytes);
      if (const std::optional<Snapshot> s = decodeSnapshot(*body)) {
        FUZZ_CHECK(s->statusLine.size() <= kMaxLineBytes && s->syncLine.size() <= kMaxLineBytes);
        const std::vector<std::uint8_t> again = encodeSnapshot(*s);
        FUZZ_CHECK(std::vector<std::uint8_t>(again.begin() + 2, again.end()) == *body);
        FUZZ_CHECK(decodeSnapshot(std::span(again).subspan(2)) == s);
      }
      if (const std::optional<Request> r = decodeRequest(*body)) {
        FUZZ_CHECK(body->size() == 1);
        FUZZ_CHECK(encodeRequest(*r) == (std::vector<std::uint8_t>{1, 0, body->front()}));
      }
      if (const std::optional<Acknowledgement> a = decodeAcknowledgement(*body)) {
        const std::vector<std::uint8_t> again = encodeAcknowledgement(*a);
        FUZZ_CHECK(std::vector<std::uint8_t>(again.begin() + 2, again.end()) == *body);
        FUZZ_CHECK(decodeAcknowledgement(std::span(again).subspan(2)) == a);
      }
      // One body is one kind of message: no decoder takes another's.
      FUZZ_CHECK(int(decodeSnapshot(*body).has_value()) + int(decodeRequest(*body).has_value()) +
                     int(decodeAcknowledgement(*body).has_value()) <=
                 1);
    }
    if (wasBroken) FUZZ_CHECK(reader.broken());
  }
  return 0;
}
