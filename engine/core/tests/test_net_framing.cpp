/*
 * Checks how framed datagrams are sealed with a checksum, taken or refused by their sequence, and
 * put together into whole messages. The in-memory tests build datagrams with Fragment or Raw and
 * pass them one at a time to AssembleDatagram. The peer's state lives in a MessageAssembly and
 * carries over from call to call, so the order of the calls is part of each test. The socket tests
 * send through SendFramed over loopback and feed what arrives into an assembly in the same way.
 * Each assembly goes through ResetAssembly before its first datagram.
 */
#include "net_framing.h"

#include "net_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace nettest;

namespace
{
// A message of exactly total bytes: section A filled with a pattern seeded
// by seed, empty sections B and C.
std::vector<char> MakeMessage(int total, int seed)
{
    // total must be at least 16: its own word plus one length word for each of the three sections.
    // At 16 section A is just its length word, the pattern loop does not run and seed has no
    // effect.
    std::vector<char> m(static_cast<size_t>(total));
    PutU32(m.data(), static_cast<uint32_t>(total));
    // A section length counts its own word. The total word and the empty sections B and C take 12
    // bytes, so for 1000 bytes A gets 988: 4 + 988 + 4 + 4 = 1000.
    PutU32(m.data() + 4, static_cast<uint32_t>(total - 12));
    // The pattern repeats only after 256 bytes, so a fragment copied to a wrong offset shows in a
    // comparison unless the shift is a multiple of 256.
    for (int i = 8; i < total - 8; ++i)
        m[i] = static_cast<char>((i * 31 + seed) & 0xff);
    PutU32(m.data() + total - 8, 4);
    PutU32(m.data() + total - 4, 4);
    return m;
}

// Framed datagram holding bytes [from, from + count) of message, sealed.
ReceivedDatagram Fragment(uint32_t sequence, int index, const std::vector<char>& message, int from, int count,
                          uint32_t ack = 0, uint32_t ackBits = 0)
{
    ReceivedDatagram d{};
    d.sender = 7;
    FrameHeader h;
    h.sequence = sequence;
    h.fragment = static_cast<uint8_t>(index);
    h.ack = ack;
    h.ackBits = ackBits;
    // The checksum covers the datagram as built here, so a test that wants a damaged one has to
    // change bytes afterwards. index and from are independent, which lets a test number a fragment
    // wrongly.
    d.length = FrameDatagram(d.data, h, message.data() + from, count);
    return d;
}

// Bytes as received: a checksum in front is written when seal is set.
ReceivedDatagram Raw(const std::vector<unsigned char>& bytes, bool seal = true)
{
    ReceivedDatagram d{};
    d.sender = 7;
    // An empty vector may return a null data pointer, which memcpy must not get even for zero
    // bytes.
    if (!bytes.empty())
        std::memcpy(d.data, bytes.data(), bytes.size());
    d.length = static_cast<int>(bytes.size());
    // Sealing overwrites the leading checksum bytes, whatever the caller put there. A datagram too
    // short to hold a checksum stays as it is.
    if (seal && d.length >= kNetChecksumBytes)
        SealDatagram(d.data, d.length);
    return d;
}

// Bit by bit, as the polynomial defines it.
uint32_t PlainCrc32(const unsigned char* p, size_t n)
{
    // With n = 0 the loop is skipped and the final inversion turns all ones into 0, the value
    // expected for empty input.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
    {
        crc ^= p[i];
        // 0xEDB88320 is the CRC-32 polynomial with its bits reversed, so the lowest bit goes first
        // and the shifts go right.
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}
} // namespace

TEST(FramingChecksum, IsCrc32OfEveryLengthAndAlignment)
{
    // The well-known check value of CRC-32. It pins the variant independently of PlainCrc32, so
    // the same mistake in both functions would still fail here.
    EXPECT_EQ(NetChecksum("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(NetChecksum("", 0), 0u);
    std::vector<unsigned char> bytes(300);
    uint32_t seed = 12345;
    for (unsigned char& b : bytes)
    {
        // A fixed seed gives the same bytes on every run, and the unsigned product wraps by
        // definition. Bits 16 to 23 are taken because the low bits of such a generator repeat
        // after short periods.
        seed = seed * 1103515245u + 12345u;
        b = static_cast<unsigned char>(seed >> 16);
    }
    // Eight offsets cover each alignment within 8 bytes. The step of 7 shares no factor with 8, so
    // the lengths 0, 7, 14 and on also leave each remainder modulo 8.
    for (size_t offset = 0; offset < 8; ++offset)
        for (size_t length = 0; length + offset <= bytes.size(); length += 7)
            ASSERT_EQ(NetChecksum(bytes.data() + offset, length), PlainCrc32(bytes.data() + offset, length))
                << offset << "+" << length;
}

namespace
{
// GoogleTest builds a new fixture object for each test, so no assembly state, clock or output
// passes from one to the next. Tests move time by writing clock.engineTime.
class Framing : public ::testing::Test
{
  protected:
    std::unique_ptr<MessageAssembly> assembly = std::make_unique<MessageAssembly>();
    // The send sequence is 10 and the engine time 3.0, the value expected in lastReceiveTime after
    // an accepted datagram. The 0.05 is the factor for ticks in the ping test.
    FramingClock clock{10, 0.05, 3.0};
    std::vector<char> out;

    void SetUp() override { ResetAssembly(*assembly); }
    AssemblyResult Add(const ReceivedDatagram& d) { return AssembleDatagram(d, *assembly, clock, out); }
};
} // namespace

TEST_F(Framing, FragmentsOfOneSequenceReassembleInAnyOrderAndRepeatsCountOnce)
{
    const std::vector<char> m = MakeMessage(1000, 3);
    // The total stands in the first word of fragment 0, so these 300 bytes have to be kept while
    // the size of the message is still unknown.
    EXPECT_EQ(Add(Fragment(5, 2, m, 700, 300)), AssemblyResult::Pending);
    EXPECT_EQ(Add(Fragment(5, 0, m, 0, 400)), AssemblyResult::Pending);
    EXPECT_EQ(Add(Fragment(5, 0, m, 0, 400)), AssemblyResult::Pending); // repeated
    // 300 + 400 = 700. Counting the repeat again would give 1100, more than the whole message.
    EXPECT_EQ(assembly->bytesReceived, 700u);
    EXPECT_EQ(Add(Fragment(5, 1, m, 400, 300)), AssemblyResult::Complete);
    EXPECT_EQ(out, m);
    // Completion clears the byte count for the next message but keeps the sequence, against which
    // later datagrams are measured.
    EXPECT_EQ(assembly->bytesReceived, 0u);
    EXPECT_EQ(assembly->lastSequence, 5u);
}

TEST_F(Framing, SequenceRule)
{
    // Distances wrap at 2^32: from 4294967290 to 3 is 9 ahead and taken, while from 3 to
    // 4294967290 is 2^32 - 9 and refused. The farthest distance taken is 4096.
    struct Step
    {
        uint32_t lastSequence; // state before the datagram
        bool completed;        // the message of lastSequence was completed
        uint32_t sequence;
        AssemblyResult expected;
    };
    // A whole one-datagram message each time, so that "taken" shows as
    // Complete and "refused" as Refused.
    const Step steps[] = {
        {0, false, 1, AssemblyResult::Complete},    // a peer's first message
        {0, false, 4096, AssemblyResult::Complete}, // within the window of a fresh peer
        {0, false, 4097, AssemblyResult::Refused},
        {4, true, 5, AssemblyResult::Complete},     // newer
        {5, true, 5, AssemblyResult::Refused},      // a repeat of a completed message
        {5, false, 5, AssemblyResult::Complete},    // a message of that sequence still open
        {5, true, 4, AssemblyResult::Refused},      // older
        {5, true, 5 + 4096, AssemblyResult::Complete},
        {5, true, 5 + 4097, AssemblyResult::Refused}, // too far ahead
        {5, true, 0x80000005u, AssemblyResult::Refused},
        {4294967290u, true, 3, AssemblyResult::Complete}, // the counter wrapped
        {4294967290u, true, 0, AssemblyResult::Refused},  // sequences are never 0
        {3, true, 4294967290u, AssemblyResult::Refused},
    };
    const std::vector<char> m = MakeMessage(16, 0);
    for (const Step& s : steps)
    {
        ResetAssembly(*assembly);
        assembly->lastSequence = s.lastSequence;
        // 0 can mean "nothing completed" because no message has sequence 0. This field alone
        // separates a repeat of a finished message 5 from a datagram for a message 5 still open.
        assembly->completedSequence = s.completed ? s.lastSequence : 0;
        EXPECT_EQ(Add(Fragment(s.sequence, 0, m, 0, 16)), s.expected) << s.lastSequence << " <- " << s.sequence;
    }
}

// Regression: one datagram with a flipped or forged sequence used to move the
// peer's sequence for good (every later real datagram was then "older" and
// dropped), and dropped datagrams still refreshed the peer's receive time,
// so the cut-off peer was never removed either.
TEST_F(Framing, RegressionRefusedDatagramsNeitherMoveTheSequenceNorKeepThePeerAlive)
{
    const std::vector<char> m = MakeMessage(40, 1);
    ASSERT_EQ(Add(Fragment(10, 0, m, 0, 40)), AssemblyResult::Complete);
    ASSERT_EQ(assembly->lastReceiveTime, 3.0);
    // The clock moves on so that a refused datagram that refreshed lastReceiveTime would show as
    // 4.0 instead of 3.0.
    clock.engineTime = 4.0;
    struct Case
    {
        const char* name;
        ReceivedDatagram datagram;
    };
    std::vector<Case> cases;
    for (int bit : {0, 5, 12, 20, 31}) // the sequence, flipped in transit
    {
        Case c{"sequence bit", Fragment(11, 0, m, 0, 40)};
        // The flip comes after sealing, so the checksum no longer matches. Bytes 4 to 7 hold the
        // sequence, low byte first. Bit 5 turns 11 into 43, which lies inside the window after 10,
        // so the window would not refuse it.
        c.datagram.data[4 + bit / 8] ^= static_cast<char>(1 << (bit % 8));
        cases.push_back(c);
    }
    Case payload{"payload bit", Fragment(11, 0, m, 0, 40)};
    payload.datagram.data[30] ^= 0x10;
    cases.push_back(payload);
    Case checksum{"checksum bit", Fragment(11, 0, m, 0, 40)};
    checksum.datagram.data[1] ^= 0x01;
    cases.push_back(checksum);
    // Forged with a checksum that matches: refused by the window.
    cases.push_back(Case{"forged far ahead", Fragment(11 + 0x80000000u, 0, m, 0, 40)});
    cases.push_back(Case{"forged past the window", Fragment(10 + 4097, 0, m, 0, 40)});
    for (const Case& c : cases)
    {
        EXPECT_EQ(Add(c.datagram), AssemblyResult::Refused) << c.name;
        EXPECT_EQ(assembly->lastSequence, 10u) << c.name;
        EXPECT_EQ(assembly->lastReceiveTime, 3.0) << c.name;
    }
    // The undamaged sequence 11 is still taken because none of the refused datagrams left a trace
    // in the assembly.
    EXPECT_EQ(Add(Fragment(11, 0, m, 0, 40)), AssemblyResult::Complete);
    EXPECT_EQ(assembly->lastReceiveTime, 4.0);
}

TEST_F(Framing, CompletedMessagesAreRecordedForTheAcknowledgement)
{
    const std::vector<char> m = MakeMessage(16, 0);
    struct Step
    {
        uint32_t sequence;
        uint32_t completed;
        uint32_t bits;
    };
    // Bit i stands for sequence completed - 1 - i. After 6, bit 0 (5) is clear and bits 1 and 2 (4
    // and 3) are set, giving 0b110. The rows share one assembly, so each builds on those before
    // it. At 80, even 39 would need bit 40, so no bit is left.
    const Step steps[] = {
        {3, 3, 0},
        {4, 4, 0b1},
        {6, 6, 0b110},        // 5 was lost
        {38, 38, 0x80000000u}, // 6 = 38 - 1 - 31, the oldest one that shows
        {39, 39, 0b1},         // 6 no longer shows
        {80, 80, 0},
    };
    for (const Step& s : steps)
    {
        ASSERT_EQ(Add(Fragment(s.sequence, 0, m, 0, 16)), AssemblyResult::Complete) << s.sequence;
        EXPECT_EQ(assembly->completedSequence, s.completed) << s.sequence;
        EXPECT_EQ(assembly->completedBits, s.bits) << s.sequence;
    }
    // A partial message is not completed.
    const std::vector<char> big = MakeMessage(600, 2);
    EXPECT_EQ(Add(Fragment(81, 0, big, 0, 300)), AssemblyResult::Pending);
    EXPECT_EQ(assembly->completedSequence, 80u);
}

TEST_F(Framing, NewerSequenceAbandonsAPartialMessageAndItsLateFragmentIsDropped)
{
    const std::vector<char> first = MakeMessage(800, 1);
    const std::vector<char> second = MakeMessage(500, 2);
    EXPECT_EQ(Add(Fragment(20, 0, first, 0, 400)), AssemblyResult::Pending);
    EXPECT_EQ(Add(Fragment(21, 0, second, 0, 500)), AssemblyResult::Complete);
    EXPECT_EQ(out, second);
    clock.engineTime = 9.5;
    // These 400 bytes would have finished message 20, but 21 has moved the sequence on and 20 now
    // counts as older.
    EXPECT_EQ(Add(Fragment(20, 1, first, 400, 400)), AssemblyResult::Refused);
    EXPECT_EQ(assembly->lastReceiveTime, 3.0); // no sign of life
}

// Regression: a repeated datagram used to be delivered again.
TEST_F(Framing, RegressionSameDatagramTwiceIsDeliveredOnce)
{
    // The byte counters are not part of the fixture, so totals from earlier tests have to be
    // cleared first.
    NetResetByteCounters();
    const std::vector<char> m = MakeMessage(16, 0);
    EXPECT_EQ(Add(Fragment(9, 0, m, 0, 16)), AssemblyResult::Complete);
    EXPECT_EQ(Add(Fragment(9, 0, m, 0, 16)), AssemblyResult::Refused);
    EXPECT_EQ(NetBytesReceived(), 16);
}

TEST_F(Framing, PingFromTheAcknowledgedTickOrTicksBehind)
{
    const std::vector<char> m = MakeMessage(16, 0);
    assembly->lastSendTime = 2.0;
    ReceivedDatagram echo = Fragment(1, 0, m, 0, 16, 9); // acknowledges tick 9; clock.sendSequence is 10
    echo.time = 2.125;
    Add(echo);
    // Tick 9 is the one just before send sequence 10, so the ping is measured from the last send:
    // 2.125 - 2.0 = 0.125.
    EXPECT_DOUBLE_EQ(assembly->ping, 0.125);
    Add(Fragment(2, 0, m, 0, 16, 6));
    // Tick 6 is further back, so the distance is used instead: (6 - 10) * 0.05 = -0.2, negative
    // where a measured ping is positive.
    EXPECT_DOUBLE_EQ(assembly->ping, -4 * 0.05);
    Add(Fragment(3, 0, m, 0, 16, 0)); // nothing acknowledged: the estimate stays
    EXPECT_DOUBLE_EQ(assembly->ping, -4 * 0.05);
    // The receive time comes from the clock, not from the datagram's own time of 2.125.
    EXPECT_EQ(assembly->lastReceiveTime, 3.0);
}

TEST_F(Framing, HostileDatagramsAreDroppedAndTheNextMessageStillArrives)
{
    struct Case
    {
        const char* name;
        std::vector<ReceivedDatagram> datagrams;
    };
    // Only the low byte of the sequence is written, so it must stay below 256. Raw seals the
    // result, so the checksum matches and the payload itself has to be the reason for dropping it.
    auto header = [](uint32_t sequence, int index, std::vector<unsigned char> payload)
    {
        std::vector<unsigned char> d(kNetFrameHeaderBytes, 0);
        d[4] = static_cast<unsigned char>(sequence);
        d[8] = static_cast<unsigned char>(index);
        d.insert(d.end(), payload.begin(), payload.end());
        return Raw(d);
    };
    // Message words are little-endian, lowest byte first.
    auto words = [](std::vector<uint32_t> w)
    {
        std::vector<unsigned char> b;
        for (uint32_t v : w)
            for (int i = 0; i < 4; ++i)
                b.push_back(static_cast<unsigned char>(v >> (8 * i)));
        return b;
    };
    // Four words and 8 characters make the total of 24, and section C's 12 is its word plus those
    // 8. The lengths all agree, which leaves the missing zero as the only defect.
    std::vector<unsigned char> unterminated = words({24, 4, 4, 12});
    unterminated.insert(unterminated.end(), {'d', 'i', 's', 'c', 'o', 'n', 'n', 'e'});
    const std::vector<char> two = MakeMessage(600, 4);

    // In the last case the two datagrams carry all 600 bytes, yet index 1 is absent, so a matching
    // byte count must not be enough. In the case before it, even the fitting third datagram must
    // not complete the message.
    const Case cases[] = {
        {"empty datagram", {Raw({})}},
        {"short header", {Raw({1, 0, 0, 0, 1, 0, 0, 0})}},
        {"header without payload", {Raw(std::vector<unsigned char>(kNetFrameHeaderBytes, 2))}},
        {"no checksum", {Raw({0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0}, false)}},
        {"total below the smallest message", {header(3, 0, words({8, 4}))}},
        {"total past what 256 fragments hold", {header(4, 0, words({0x7fffffff, 4, 4, 4}))}},
        {"section length past the end", {header(5, 0, words({16, 400, 4, 4}))}},
        {"sections short of the total", {header(6, 0, words({20, 4, 4, 4, 0}))}},
        {"section length below its word", {header(7, 0, words({16, 0, 8, 4}))}},
        {"section C text without its zero", {header(8, 0, unterminated)}},
        {"fragment index past the message",
         {Fragment(9, 0, two, 0, 300), Fragment(9, 5, two, 300, 300), Fragment(9, 1, two, 300, 300)}},
        {"gap between fragments", {Fragment(10, 0, two, 0, 300), Fragment(10, 2, two, 300, 300)}},
    };
    // Good messages start at 101, newer than the 3 to 10 of the malformed messages, so they are
    // taken even if a case has moved lastSequence.
    uint32_t sequence = 100;
    for (const Case& c : cases)
    {
        ResetAssembly(*assembly);
        // Pending is as acceptable as Refused here, since a well-formed first fragment may wait
        // for the rest.
        for (const ReceivedDatagram& d : c.datagrams)
            EXPECT_NE(Add(d), AssemblyResult::Complete) << c.name;
        const std::vector<char> good = MakeMessage(40, 9);
        EXPECT_EQ(Add(Fragment(++sequence, 0, good, 0, 40)), AssemblyResult::Complete) << c.name;
        EXPECT_EQ(out, good) << c.name;
    }
}

TEST(FramingLayout, LeaveMessageAndSectionOffsets)
{
    char leave[kNetLeaveMessageBytes];
    // 27 = 4 for the total + 4 + 4 for empty sections A and B + 15 for section C, which is its
    // length word and 11 bytes of text.
    ASSERT_EQ(WriteLeaveMessage(leave), 27);
    MessageLayout layout;
    ASSERT_TRUE(ParseMessageLayout(leave, 27, &layout));
    EXPECT_TRUE(IsLeaveMessage(layout));
    EXPECT_EQ(layout.lengthC, 15u);
    EXPECT_EQ(layout.offsetB, 8u);
    EXPECT_EQ(layout.offsetC, 12u);

    const std::vector<char> plain = MakeMessage(16, 0);
    ASSERT_TRUE(ParseMessageLayout(plain.data(), 16, &layout));
    EXPECT_FALSE(IsLeaveMessage(layout));
    // An empty section C gives a null text pointer, so a reader of the layout has to test it
    // before use.
    EXPECT_EQ(layout.text, nullptr);
}

TEST(FramingSockets, MessageLongerThanOneDatagramTravelsInFragments)
{
    WinsockScope winsock;
    uint16_t sendPort, receivePort;
    SOCKET sender = OpenBound(&sendPort);
    SOCKET receiver = OpenBound(&receivePort);
    const std::vector<char> m = MakeMessage(50000, 5);
    NetResetByteCounters();
    FrameHeader header;
    header.sequence = 77;
    header.ack = 5;
    header.ackBits = 0xA;
    ASSERT_TRUE(SendFramed(sender, Loopback(receivePort), header, m.data(), static_cast<int>(m.size())));
    // The sent counter includes the three frame headers, while the received counter checked
    // further down holds payload bytes only.
    EXPECT_EQ(NetBytesSent(), 50000 + 3 * kNetFrameHeaderBytes);

    auto assembly = std::make_unique<MessageAssembly>();
    ResetAssembly(*assembly);
    const FramingClock clock{78, 0.05, 1.0};
    std::vector<char> out;
    auto datagram = std::make_unique<ReceivedDatagram>();
    AssemblyResult result = AssemblyResult::Pending;
    for (int i = 0; i < 3; ++i)
    {
        datagram->length = ReceiveWithin(receiver, datagram->data, kNetDatagramBytes);
        ASSERT_GT(datagram->length, 0);
        EXPECT_LE(datagram->length, kNetDatagramBytes);
        FrameHeader got;
        result = AssembleDatagram(*datagram, *assembly, clock, out, &got);
        // Comparing with the loop index expects loopback to hand the datagrams over in the order
        // they were sent.
        EXPECT_EQ(got.fragment, i);
        EXPECT_EQ(got.sequence, 77u);
        EXPECT_EQ(got.ack, 5u);
        EXPECT_EQ(got.ackBits, 0xAu);
    }
    EXPECT_EQ(result, AssemblyResult::Complete);
    EXPECT_EQ(out, m);
    EXPECT_EQ(NetBytesReceived(), 50000);

    header.sequence = 78;
    // The length alone must cause the refusal, before the message is read: 50000 bytes were
    // accepted above, so one more than the limit runs past the end of m.
    EXPECT_FALSE(SendFramed(sender, Loopback(receivePort), header, m.data(), kNetMaxMessageBytes + 1));
    closesocket(sender);
    closesocket(receiver);
}

// Sender -> relay -> receiver on loopback. The relay applies a fixed plan
// to each message's fragments (reorder, lose, repeat, hold back), so the
// outcome is known exactly: only whole messages arrive, and intact.
TEST(FramingSockets, LossyRelayDeliversOnlyWholeMessages)
{
    WinsockScope winsock;
    uint16_t senderPort, relayPort, receiverPort;
    SOCKET sender = OpenBound(&senderPort);
    SOCKET relay = OpenBound(&relayPort);
    SOCKET receiver = OpenBound(&receiverPort);
    const sockaddr_in toRelay = Loopback(relayPort);
    const sockaddr_in toReceiver = Loopback(receiverPort);

    enum class Plan
    {
        Pass,
        Reverse,
        LoseMiddle,
        RepeatFirst,
        HoldLastUntilNext,
    };
    // plans and delivered run in parallel, indexed by message. A message that loses its middle
    // fragment, or gets its last one after the next message, never completes.
    const Plan plans[] = {Plan::Pass,        Plan::Reverse,           Plan::LoseMiddle,
                          Plan::RepeatFirst, Plan::HoldLastUntilNext, Plan::Pass};
    const bool delivered[] = {true, true, false, true, false, true};

    auto assembly = std::make_unique<MessageAssembly>();
    ResetAssembly(*assembly);
    auto datagram = std::make_unique<ReceivedDatagram>();
    std::vector<char> out;
    std::vector<std::vector<char>> held;
    std::vector<std::vector<char>> received;
    std::vector<std::vector<char>> sent;

    // A failed ASSERT inside a lambda leaves only the lambda. The test goes on, and the comparison
    // at the end shows the missing message.
    auto forward = [&](const std::vector<char>& d)
    {
        ASSERT_EQ(sendto(relay, d.data(), static_cast<int>(d.size()), 0,
                         reinterpret_cast<const sockaddr*>(&toReceiver), sizeof(toReceiver)),
                  static_cast<int>(d.size()));
    };
    auto drainReceiver = [&](int expected)
    {
        for (int i = 0; i < expected; ++i)
        {
            datagram->length = ReceiveWithin(receiver, datagram->data, kNetDatagramBytes);
            ASSERT_GT(datagram->length, 0);
            const FramingClock clock{1000, 0.05, 1.0};
            if (AssembleDatagram(*datagram, *assembly, clock, out) == AssemblyResult::Complete)
                received.push_back(out);
        }
    };

    for (int k = 0; k < 6; ++k)
    {
        sent.push_back(MakeMessage(45000, 10 + k)); // three fragments
        FrameHeader header;
        header.sequence = 500 + k;
        ASSERT_TRUE(SendFramed(sender, toRelay, header, sent.back().data(), 45000));
        std::vector<std::vector<char>> fragments;
        // The relay collects all three fragments before forwarding any, since reversing or holding
        // back needs the whole set.
        for (int i = 0; i < 3; ++i)
        {
            char buffer[kNetDatagramBytes];
            const int n = ReceiveWithin(relay, buffer, sizeof(buffer));
            ASSERT_GT(n, 0);
            fragments.emplace_back(buffer, buffer + n);
        }
        // This list of datagrams hides the outer out, into which drainReceiver still assembles
        // messages through its capture.
        std::vector<std::vector<char>> out;
        switch (plans[k])
        {
        case Plan::Pass:
            out = fragments;
            break;
        case Plan::Reverse:
            out = {fragments[2], fragments[1], fragments[0]};
            break;
        case Plan::LoseMiddle:
            out = {fragments[0], fragments[2]};
            break;
        case Plan::RepeatFirst:
            out = {fragments[0], fragments[0], fragments[1], fragments[0], fragments[2]};
            break;
        case Plan::HoldLastUntilNext:
            out = {fragments[0], fragments[1]};
            held.push_back(fragments[2]);
            break;
        }
        for (const auto& d : out)
            forward(d);
        // The receiver is read once for each datagram forwarded, so a step leaves nothing behind
        // that could mix with the next plan.
        drainReceiver(static_cast<int>(out.size()));
        // A held fragment waits through its own step and goes out after the next message: the last
        // one of 504 arrives once 505 is complete and is refused as older.
        if (plans[k] != Plan::HoldLastUntilNext)
        {
            for (const auto& d : held)
                forward(d);
            drainReceiver(static_cast<int>(held.size()));
            held.clear();
        }
    }

    std::vector<std::vector<char>> expected;
    for (int k = 0; k < 6; ++k)
        if (delivered[k])
            expected.push_back(sent[k]);
    // The sizes must match before indexing. Messages 0, 1, 3 and 5 are expected, in that order,
    // and their different seeds make a swapped one visible.
    ASSERT_EQ(received.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(received[i], expected[i]) << "message " << i;
    closesocket(sender);
    closesocket(relay);
    closesocket(receiver);
}
