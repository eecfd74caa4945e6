// The read loop, driven by a fake source.
#include "file_access/read_all.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace colorpatch {
namespace {

// Delivers a file's bytes in pieces of at most `chunk`, with scripted failures before given
// requests.
class FakeFile final : public ByteSource {
 public:
  explicit FakeFile(std::string content, std::size_t chunk = SIZE_MAX,
                    std::vector<std::pair<std::size_t, IoFailure>> failures = {})
      : content(std::move(content)), chunk(chunk), failures(std::move(failures)) {}

  // A scripted failure is returned before the position moves, so asking again delivers the same
  // bytes that the failed request would have.
  std::expected<std::size_t, IoFailure> read_some(std::span<std::uint8_t> room) override {
    // The log of requests doubles as the clock for the failures: the index counts every earlier
    // request, failed ones included, so an entry fires once.
    const std::size_t index = requests.size();
    requests.push_back(room.size());
    for (const auto& [at, failure] : failures) {
      if (at == index) return std::unexpected(failure);
    }
    // With the content used up the minimum is 0, which read_all takes as the end.
    const std::size_t n = std::min({room.size(), chunk, content.size() - position});
    std::memcpy(room.data(), content.data() + position, n);
    position += n;
    return n;
  }

  const std::string content;
  const std::size_t chunk;
  const std::vector<std::pair<std::size_t, IoFailure>> failures;  // request index -> failure
  std::vector<std::size_t> requests;
  std::size_t position = 0;
};

// The explicit length keeps zero bytes, which the generated content of one test contains.
std::string as_text(const InputBuffer& buffer) {
  return {reinterpret_cast<const char*>(buffer.bytes().data()), buffer.size()};
}

TEST(ReadAll, RequestsFollowTheGrowthRule) {
  struct Case {
    std::size_t length;
    std::vector<std::size_t> requests{};
  };
  // The last request of each row is the one that gets 0. For length 33, the first 32 bytes fill
  // the buffer, it doubles to 64 and offers 32, one byte arrives, and the remaining 31 are offered
  // to find the end. Length 32 also doubles, because a full buffer has no room to ask with.
  const Case cases[] = {
      {0, {32}},          {1, {32, 31}},           {32, {32, 32}},           {33, {32, 32, 31}},
      {64, {32, 32, 64}}, {100, {32, 32, 64, 28}}, {128, {32, 32, 64, 128}},
  };
  for (const Case& c : cases) {
    FakeFile file(std::string(c.length, 'x'));
    auto buffer = read_all(file);
    ASSERT_TRUE(buffer.has_value()) << c.length;
    EXPECT_EQ(buffer->size(), c.length);
    EXPECT_EQ(file.requests, c.requests) << c.length;
  }
}

// A pipe in packet mode: each request takes the next packet, and what it has no room for is gone.
class PacketPipe final : public ByteSource {
 public:
  explicit PacketPipe(std::vector<std::string> packets) : packets(std::move(packets)) {}

  std::expected<std::size_t, IoFailure> read_some(std::span<std::uint8_t> room) override {
    requests.push_back(room.size());
    if (next == packets.size()) return 0;
    // The packet is used up before the copy, so a request that is too small loses the tail and the
    // text comparison fails.
    const std::string& packet = packets[next++];
    const std::size_t n = std::min(room.size(), packet.size());
    std::memcpy(room.data(), packet.data(), n);
    return n;
  }

  const std::vector<std::string> packets;
  std::vector<std::size_t> requests;
  std::size_t next = 0;
};

TEST(ReadAll, EveryRequestHasTheLeastRoomSoThatNoPacketIsCut) {
  constexpr std::size_t PACKET = 4096;
  // In the last input the 1-byte packet leaves 4095 bytes free, one too few, so the buffer doubles
  // to 8192 before the next request.
  std::vector<std::vector<std::string>> inputs = {
      std::vector<std::string>(41, std::string(100, 'a')),
      std::vector<std::string>(5, std::string(PACKET, 'b')),
      {std::string(1, 'c'), std::string(PACKET - 1, 'd'), std::string(PACKET, 'e'), "f"},
  };
  for (const auto& packets : inputs) {
    PacketPipe pipe(packets);
    auto buffer = read_all(pipe, PACKET);
    ASSERT_TRUE(buffer.has_value());
    std::string whole;
    for (const std::string& packet : packets) whole += packet;
    EXPECT_EQ(as_text(*buffer), whole) << packets.size() << " packets";
    for (const std::size_t request : pipe.requests) EXPECT_GE(request, PACKET);
    // The buffer still grows by doubling from 32: the first request is its whole room.
    EXPECT_EQ(pipe.requests.front(), PACKET);
  }
}

TEST(ReadAll, ShortDeliveriesKeepEveryByteInOrder) {
  std::string content;
  for (int i = 0; i < 5000; ++i) content += static_cast<char>(i * 7);
  FakeFile file(content, 13);
  auto buffer = read_all(file);
  ASSERT_TRUE(buffer.has_value());
  EXPECT_EQ(as_text(*buffer), content);
}

#ifndef _WIN32
TEST(ReadAll, InterruptedAsksAgainAndBrokenPipeIsAFailure) {
  FakeFile interrupted("0123456789abcdefghijklmnopqrstuvwxyz", 10,
                       {{1, IoFailure::from_system(4)}});
  auto buffer = read_all(interrupted);
  ASSERT_TRUE(buffer.has_value());
  EXPECT_EQ(as_text(*buffer), interrupted.content);
  EXPECT_EQ(interrupted.requests[1], interrupted.requests[2]);  // the same room asked again

  // EPIPE is no end of a read: a file system or a driver has failed it, and bytes are missing.
  FakeFile pipe("0123456789abcdefghijklmnopqrstuvwxyz", 10, {{2, IoFailure::from_system(32)}});
  EXPECT_EQ(read_all(pipe), std::unexpected(IoFailure::from_system(32)));
}
#endif

TEST(ReadAll, OtherFailuresEndTheRead) {
  FakeFile failing(std::string(100, 'y'), 10, {{3, IoFailure::from_system(5)}});
  // The 30 bytes already delivered are dropped: the result holds only the failure.
  EXPECT_EQ(read_all(failing), std::unexpected(IoFailure::from_system(5)));
}

}  // namespace
}  // namespace colorpatch
