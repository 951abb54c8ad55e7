#include "channel/channel_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orlaven::channel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Body of a frame produced by an encoder (the length field checked on the way).
Bytes bodyOf(const Bytes& frame) {
  EXPECT_GE(frame.size(), 2u);
  const std::size_t length = frame[0] | (frame[1] << 8);
  EXPECT_EQ(length, frame.size() - 2);
  return Bytes(frame.begin() + 2, frame.end());
}

Snapshot fullSnapshot() {
  Snapshot s;
  s.statusLine = "\xd6\xf7NTP";  // "主NTP" in GBK
  s.syncLine = "ok";
  s.syncButtonsEnabled = false;
  s.otherTimeServiceSyncing = true;
  CycleOutcome o;
  o.synced = true;
  o.role = ServerRole::Backup;
  o.offsetSeconds = -2;
  o.time = {2026, 12, 16, 7, 5, 9, 321, 3};
  s.lastCycle = o;
  return s;
}

TEST(ChannelCodec, SnapshotBytesAreTheDocumentedLayout) {
  const Bytes body = bodyOf(encodeSnapshot(fullSnapshot()));
  const Bytes expected = {
      0x01,                                     // kind
      0x06,                                     // outcome present, other time service; buttons off
      0x05, 0x00, 0xd6, 0xf7, 'N',  'T',  'P',  // status line
      0x02, 0x00, 'o',  'k',                    // sync line
      0x01, 0x02, 0xfe, 0xff, 0xff, 0xff,       // synced, backup, offset -2
      0xea, 0x07, 12,   16,   7,    5,    9,   0x41, 0x01, 3,  // 2026-12-16 07:05:09.321, Wednesday
  };
  EXPECT_EQ(body, expected);
}

TEST(ChannelCodec, SnapshotsSurviveTheRoundTrip) {
  Snapshot empty;
  Snapshot failed = fullSnapshot();
  failed.lastCycle->synced = false;
  failed.lastCycle->offsetSeconds = 0;
  failed.syncButtonsEnabled = true;
  Snapshot longest = fullSnapshot();
  longest.statusLine.assign(kMaxLineBytes, 'a');
  longest.syncLine.assign(kMaxLineBytes, '\xb0');
  for (const Snapshot& s : {empty, fullSnapshot(), failed, longest}) {
    const Bytes frame = encodeSnapshot(s);
    EXPECT_LE(frame.size() - 2, kMaxBodyBytes);
    const std::optional<Snapshot> back = decodeSnapshot(bodyOf(frame));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, s);
  }
}

// A Windows Time service that could not be asked is flag bit 3; a snapshot
// without it has the bytes of before, so a panel of an earlier version reads
// every snapshot but those.
TEST(ChannelCodec, UnknownTimeServiceIsFlagBitThree) {
  Snapshot s;
  s.otherTimeServiceUnknown = true;
  const Bytes body = bodyOf(encodeSnapshot(s));
  ASSERT_GE(body.size(), 2u);
  EXPECT_EQ(body[1], 0x09);  // buttons enabled, time service unknown
  EXPECT_EQ(decodeSnapshot(body), s);
  s.otherTimeServiceUnknown = false;
  EXPECT_EQ(bodyOf(encodeSnapshot(s))[1], 0x01);
  Bytes unknownFlag = body;
  unknownFlag[1] = 0x11;  // bit 4: still no such flag
  EXPECT_FALSE(decodeSnapshot(unknownFlag));
}

// Two full lines and an outcome: the largest snapshot, 534 bytes of body, well
// within what either side accepts.
TEST(ChannelCodec, TheLargestSnapshotFitsABody) {
  Snapshot s;
  s.statusLine = std::string(kMaxLineBytes, 'a');
  s.syncLine = std::string(kMaxLineBytes, 'b');
  s.lastCycle = CycleOutcome{true, ServerRole::Backup, -5, {2024, 12, 31, 23, 59, 59, 999, 2}};
  const std::vector<std::uint8_t> frame = encodeSnapshot(s);
  ASSERT_EQ(frame.size(), 2u + 534u);
  EXPECT_LE(frame.size() - 2, kMaxBodyBytes);
  EXPECT_EQ(decodeSnapshot(std::span(frame).subspan(2)), s);
}

TEST(ChannelCodec, OverlongLinesAreCutOnAWholeCharacter) {
  Snapshot s;
  s.statusLine = "a" + std::string(300, '\xb0');  // 1 ASCII byte, then two-byte characters
  s.syncLine = std::string(300, 'x');
  const std::optional<Snapshot> back = decodeSnapshot(bodyOf(encodeSnapshot(s)));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->statusLine,
            "a" + std::string(254, '\xb0'));  // 255 bytes: the next character would split
  EXPECT_EQ(back->syncLine, std::string(kMaxLineBytes, 'x'));
}

TEST(ChannelCodec, MalformedSnapshotsAreRefused) {
  const Bytes good = bodyOf(encodeSnapshot(fullSnapshot()));
  auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes ms1000 = with(26, 0xe8);  // 0x03e8
  ms1000[27] = 0x03;
  Bytes overlong = {0x01, 0x00, 0x01,
                    0x01};  // status length 257, then 257 bytes and an empty sync line
  overlong.resize(4 + 257, 'a');
  overlong.insert(overlong.end(), {0x00, 0x00});
  const std::vector<Bytes> cases = {
      {},                                   // empty
      {0x01},                               // no flags
      with(0, 0x02),                        // unknown kind
      with(1, 0x16),                        // unknown flag bit 4
      with(1, 0x04),                        // outcome bytes left over without the flag
      Bytes(good.begin(), good.end() - 1),  // outcome cut short
      trailing,                             // a byte after the message
      with(13, 2),                          // synced neither 0 nor 1
      with(14, 3),                          // role neither primary nor backup
      with(14, 0),                          // role 0
      with(21, 13),                         // month 13
      with(22, 0),                          // day 0
      with(23, 24),                         // hour 24
      with(24, 60),                         // minute 60
      with(25, 61),                         // second 61 (60 is a leap second)
      ms1000,                               // millisecond 1000
      with(28, 7),                          // day of week 7
      overlong,                             // status line of 257 bytes
      {0x01, 0x01, 0x05, 0x00, 'a'},        // status line shorter than its length
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_FALSE(decodeSnapshot(cases[i]).has_value()) << "case " << i;
  }
  EXPECT_TRUE(decodeSnapshot(with(25, 60)).has_value());  // the neighbours of the bounds pass
  EXPECT_TRUE(decodeSnapshot(with(28, 6)).has_value());
}

TEST(ChannelCodec, RequestsAreOneKnownByte) {
  for (Request r : {Request::Sync, Request::Query, Request::ReloadSettings}) {
    const Bytes body = bodyOf(encodeRequest(r));
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(decodeRequest(body), r);
  }
  EXPECT_EQ(bodyOf(encodeRequest(Request::Sync)), Bytes{0x10});
  for (const Bytes& bad : {Bytes{}, Bytes{0x01}, Bytes{0x13}, Bytes{0x10, 0x00}, Bytes{0xff}}) {
    EXPECT_FALSE(decodeRequest(bad).has_value());
  }
}

// The reload's answer: three bytes after the length, the kind it answers and
// its result; anything else is not an acknowledgement, and no acknowledgement
// is a snapshot or a request (an older panel that never asks for one never
// gets one).
TEST(ChannelCodec, AcknowledgementsAreTheDocumentedBytes) {
  EXPECT_EQ(encodeAcknowledgement({Request::ReloadSettings, RequestResult::Taken}),
            (std::vector<std::uint8_t>{0x03, 0x00, 0x02, 0x12, 0x00}));
  EXPECT_EQ(encodeAcknowledgement({Request::ReloadSettings, RequestResult::Refused}),
            (std::vector<std::uint8_t>{0x03, 0x00, 0x02, 0x12, 0x01}));
  const std::vector<std::uint8_t> taken = {0x02, 0x12, 0x00};
  EXPECT_EQ(decodeAcknowledgement(taken),
            (Acknowledgement{Request::ReloadSettings, RequestResult::Taken}));
  EXPECT_FALSE(decodeSnapshot(taken));
  EXPECT_FALSE(decodeRequest(taken));
  const std::vector<std::vector<std::uint8_t>> bad = {
      {0x02, 0x12},              // short
      {0x02, 0x12, 0x00, 0x00},  // bytes left over
      {0x02, 0x13, 0x00},        // no such request
      {0x02, 0x12, 0x02},        // no such result
      {0x01, 0x12, 0x00},        // a snapshot's kind
      {0x12},                    // a request
  };
  for (const auto& body : bad) EXPECT_FALSE(decodeAcknowledgement(body)) << body.size();
}

TEST(FrameReader, FramesArriveInPiecesOfAnySize) {
  Bytes stream;
  for (Request r : {Request::Sync, Request::Query}) {
    const Bytes f = encodeRequest(r);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  const Bytes snap = encodeSnapshot(fullSnapshot());
  stream.insert(stream.end(), snap.begin(), snap.end());

  for (std::size_t piece : {1u, 2u, 3u, 7u, 1000u}) {
    FrameReader reader;
    std::vector<Bytes> bodies;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      const std::size_t n = std::min(piece, stream.size() - at);
      reader.feed(std::span(stream).subspan(at, n));
      while (auto body = reader.next()) bodies.push_back(*body);
    }
    ASSERT_EQ(bodies.size(), 3u) << "piece " << piece;
    EXPECT_EQ(decodeRequest(bodies[0]), Request::Sync);
    EXPECT_EQ(decodeRequest(bodies[1]), Request::Query);
    EXPECT_EQ(decodeSnapshot(bodies[2]), fullSnapshot());
    EXPECT_FALSE(reader.broken());
  }
}

TEST(FrameReader, ABadLengthBreaksTheReaderForGood) {
  const Bytes ok = encodeRequest(Request::Sync);
  for (const Bytes& header : {Bytes{0x00, 0x00}, Bytes{0x01, 0x04} /* 1025 */, Bytes{0xff, 0xff}}) {
    FrameReader reader;
    reader.feed(ok);
    reader.feed(header);
    reader.feed(ok);
    EXPECT_TRUE(reader.next().has_value());  // the frame before the bad one still counts
    EXPECT_FALSE(reader.next().has_value());
    EXPECT_TRUE(reader.broken());
    reader.feed(ok);
    EXPECT_FALSE(reader.next().has_value());
  }
  FrameReader largest;  // exactly the bound is accepted
  Bytes frame = {0x00, 0x04};
  frame.resize(2 + kMaxBodyBytes, 0x10);
  largest.feed(frame);
  const auto body = largest.next();
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(body->size(), kMaxBodyBytes);
  EXPECT_FALSE(decodeRequest(*body).has_value());  // well framed, still not a request
  EXPECT_FALSE(largest.broken());
}

TEST(FrameReader, AnIncompleteFrameWaitsForTheRest) {
  FrameReader reader;
  reader.feed(Bytes{0x05, 0x00, 1, 2});
  EXPECT_FALSE(reader.next().has_value());
  EXPECT_FALSE(reader.broken());
  reader.feed(Bytes{3, 4, 5});
  EXPECT_EQ(reader.next(), (Bytes{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace orlaven::channel
