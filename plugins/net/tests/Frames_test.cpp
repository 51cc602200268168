// The frame reader and the send queue shared by the network device and the
// session server, and the address text of a join.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/types/LittleEndian.h"
#include "plugins/net/tests/NetTestSupport.h"

using namespace zephnet;
using nettest::Bytes;

namespace {

// Builds a head alone, whatever length it claims. The length counts the head's own 12 bytes, so 12
// means an empty frame and 15 one with three bytes of data, which are not added here.
Bytes Head(uint32_t length, uint32_t kind, uint32_t member)
{
    Bytes b(12);
    zephTypes::PutU32LE(b.data(), length);
    zephTypes::PutU32LE(b.data() + 4, kind);
    zephTypes::PutU32LE(b.data() + 8, member);
    return b;
}

} // namespace

// A reader slower than the writer keeps the queue from ever running empty:
// what the queue holds must still follow what it has left to send, and every
// frame must arrive whole and in order across partial writes.
TEST(Frames, TheSendQueueFreesWhatWasSent)
{
    nettest::RawListener listener;
    nettest::RawSocket writer = nettest::RawSocket::Connect(listener.Port());
    nettest::RawSocket reader = listener.Accept();
    ASSERT_TRUE(writer.IsOpen() && reader.IsOpen());
    // One thread both writes and reads, so a blocking write into a full socket would never return:
    // the reads that make room come after it.
    ASSERT_EQ(fcntl(writer.Fd(), F_SETFL, fcntl(writer.Fd(), F_GETFL) | O_NONBLOCK), 0);

    constexpr uint32_t kFrames = 20000;
    constexpr size_t kBacklog = 4 * 1024 * 1024;
    SendQueue queue;
    uint32_t queued = 0;
    uint32_t received = 0;
    size_t most_held = 0;
    // The round limit only ends the test if frames stop arriving; the received count is checked
    // after the loop.
    for (int round = 0; received < kFrames && round < 1000000; ++round) {
        // Sizes from 5 bytes to 3 KB, so that frames end anywhere in a block.
        for (int i = 0; i < 64 && queued < kFrames && queue.Pending() < kBacklog; ++i, ++queued) {
            // Frame 0 has 5 bytes, frame 1 has 5 + 1919 = 1924, frame 2 has 843. At least 5, so
            // that behind the four-byte number there is always a fill byte, which the reader's
            // side checks as the last one.
            Bytes payload(5 + (queued * 7919u) % 3000u, static_cast<uint8_t>(queued));
            zephTypes::PutU32LE(payload.data(), queued);
            queue.AppendFrame(kFrameData, 2, payload.data(), payload.size());
        }
        // A full socket is no error: the call then returns 0 or more and the rest stays queued.
        // Only a result below 0 is a failure.
        ASSERT_GE(queue.WriteTo(writer.Fd()), 0) << std::strerror(errno);
        // Ties the memory held to what is still unsent. A queue that freed sent bytes only when
        // empty would grow towards the whole stream, some 30 MB, and break this.
        ASSERT_LE(queue.Held(), 2 * queue.Pending() + 2 * SendQueue::kBlock)
            << "after " << received << " frames read, " << queue.Pending() << " bytes to send";
        most_held = std::max(most_held, queue.Held());
        // At most 32 frames are read for up to 64 queued in a round, which is what lets the
        // backlog build up.
        for (int i = 0; i < 32 && received < queued; ++i) {
            // Does not wait: if no whole frame is there yet, the next round has to write more
            // first.
            const auto frame = reader.ReadFrame(std::chrono::milliseconds(0));
            if (!frame)
                break;
            ASSERT_EQ(zephTypes::GetU32LE(frame->bytes.data()), received);
            ASSERT_EQ(frame->bytes.size(), 5 + (received * 7919u) % 3000u);
            ASSERT_EQ(frame->bytes.back(), static_cast<uint8_t>(received));
            ++received;
        }
    }
    EXPECT_EQ(received, kFrames);
    EXPECT_EQ(queue.Pending(), 0u);
    // The queue did fill: the writer was faster.
    EXPECT_GT(most_held, kBacklog / 2);
    // Empty, it keeps one block for what comes next.
    EXPECT_LE(queue.Held(), SendQueue::kBlock);
}

TEST(Frames, WholeAndSplitFramesComeOutAsSent)
{
    Bytes stream;
    const uint8_t packet[9] = {5, 0, 0, 0, 0, 0, 0, 0, 0};
    AppendFrame(stream, kFrameData, 7, packet, sizeof packet);
    AppendFrame(stream, kFrameMemberLeft, 9, nullptr, 0);
    const Bytes big(kMaxFrameData, 0xAB);
    AppendFrame(stream, kFrameData, 3, big.data(), big.size());
    // 12 bytes of head and 9 of data, a head alone, and a frame of exactly the largest size
    // allowed.
    ASSERT_EQ(stream.size(), 21u + 12u + kMaxFrame);
    EXPECT_EQ(zephTypes::GetU32LE(stream.data()), 21u);

    // In one piece and byte by byte.
    for (size_t piece : {stream.size(), size_t{1}, size_t{5000}}) {
        FrameReader reader;
        std::vector<Frame> frames;
        Frame frame;
        std::string fault;
        for (size_t at = 0; at < stream.size(); at += piece) {
            reader.Append(stream.data() + at, std::min(piece, stream.size() - at));
            // One Append may complete several frames or none: in one piece the first call yields
            // all three, byte by byte most calls yield nothing.
            while (reader.Next(frame, fault) == FrameReader::Result::kFrame)
                frames.push_back(frame);
            // The loop above also stops at a malformed frame; the empty fault text tells that
            // apart from a frame that is merely incomplete.
            ASSERT_EQ(fault, "");
        }
        ASSERT_EQ(frames.size(), 3u) << piece;
        EXPECT_EQ(frames[0].kind, kFrameData);
        EXPECT_EQ(frames[0].member, 7u);
        EXPECT_EQ(frames[0].bytes, Bytes(packet, packet + 9));
        EXPECT_EQ(frames[1].kind, kFrameMemberLeft);
        EXPECT_EQ(frames[1].member, 9u);
        EXPECT_TRUE(frames[1].bytes.empty());
        EXPECT_EQ(frames[2].bytes, big);
        EXPECT_EQ(reader.Pending(), 0u);
    }
}

TEST(Frames, MalformedFramesEndTheStream)
{
    // Each entry is a head without its data, so the fault must be found from the head alone: the
    // join claims three bytes that never come, and the reader must not wait for them. Kind 4 is a
    // packet kind of the device, not a kind of frame.
    const struct {
        const char* name;
        Bytes bytes;
        const char* fault;
    } cases[] = {
        {"length below the head", Head(11, kFrameData, 1), "a frame of 11 bytes"},
        {"length 0", Head(0, kFrameData, 1), "a frame of 0 bytes"},
        {"above 64 KiB", Head(kMaxFrame + 1, kFrameData, 1), "a frame of 65537 bytes"},
        {"length 0xFFFFFFFF", Head(0xFFFFFFFF, kFrameData, 1), "a frame of 4294967295 bytes"},
        {"data without bytes", Head(12, kFrameData, 1), "a data frame without bytes"},
        {"join of 3 bytes", Head(15, kFrameJoin, 0), "a frame of kind 2 with 3 bytes"},
        {"welcome of 5 bytes", Head(17, kFrameWelcome, 2), "a frame of kind 3 with 5 bytes"},
        {"member left with bytes", Head(13, kFrameMemberLeft, 2), "a member-left frame with bytes"},
        {"kind 4", Head(12, 4, 2), "a frame of unknown kind 4"},
        {"kind 77", Head(20, 77, 2), "a frame of unknown kind 77"},
    };
    for (const auto& c : cases) {
        FrameReader reader;
        reader.Append(c.bytes.data(), c.bytes.size());
        Frame frame;
        std::string fault;
        EXPECT_EQ(reader.Next(frame, fault), FrameReader::Result::kMalformed) << c.name;
        EXPECT_EQ(fault, c.fault) << c.name;
        // The stream stays broken.
        const Bytes good = EncodeFrame(kFrameMemberLeft, 1);
        // After a bad head the start of the next frame is unknown, so even a good frame appended
        // behind it must not be taken.
        reader.Append(good.data(), good.size());
        EXPECT_EQ(reader.Next(frame, fault), FrameReader::Result::kMalformed) << c.name;
    }
}

TEST(Frames, Addresses)
{
    // Brackets keep the colons of an IPv6 address apart from the one before the port. 65536 is one
    // more than a 16-bit port can hold and must be refused, not wrapped to 0.
    const struct {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"127.0.0.1:5000", true, "127.0.0.1", 5000},
        {"localhost", true, "localhost", kDefaultPort},
        {"[::1]:6000", true, "::1", 6000},
        {"[::1]", true, "::1", kDefaultPort},
        {"", false, "", 0},
        {":5000", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:12ab", false, "", 0},
        {"host:", false, "", 0},
        {"[::1", false, "", 0},
        {"[::1]x", false, "", 0},
    };
    for (const auto& c : cases) {
        std::string host;
        uint16_t port = 0;
        EXPECT_EQ(SplitAddress(c.text, host, port), c.ok) << c.text;
        // Host and port are compared only for addresses that were accepted; the empty host and
        // port 0 of the other entries are fillers.
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}
