// Frames in both directions after a handshake: counters in step, lengths on
// the wire, and what malformed or aborted frames from the server do.
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/frame_inbox.h"
#include "tests/integration/harness.h"
#include "tests/integration/wrapped_calls.h"
#include "tests/support/case_name.h"

using namespace harness;
using chat_test::Bytes;
using chat_test::Fault;
using chat_test::Key32;
using chat_test::TestServer;

namespace {

// Starts a server, then a client holding the server's public key, then waits for a completed
// handshake on the server's connection 0. connect() takes options so that derived fixtures can
// inject a server fault.
class Connected : public testing::Test {
protected:
    void connect(const chat_test::ServerOptions& options = serverOptions()) {
        server = std::make_unique<TestServer>(options);
        client = makeClient(server->address(), server->publicKey());
        ASSERT_EQ(client->connect(), Client::connected);
        ASSERT_TRUE(server->waitHandshake(0, bound));
    }

    // Declared before client, so, as members are destroyed in reverse order, the client goes first
    // while its server still exists.
    std::unique_ptr<TestServer> server;
    std::unique_ptr<ClientImpl> client;
};

// Five frames, one per message, in sending order: counters 0 to 4. Broadcasts are type 2, keyed
// with the client's identity; the direct one is type 1, keyed with its addressee.
TEST_F(Connected, ClientFramesCarryCountersLengthsAndKeys) {
    connect();
    Key32 other;
    other.fill(0x5C);
    struct Sent {
        std::string payload;
        bool directToOther;
        std::uint32_t lengthWord;
    };
    // The length word is the payload size plus 53: "alpha" gives 5 + 53 = 58, and the empty
    // payload gives 53.
    const std::vector<Sent> sent = {
        {"alpha", false, 58}, {"bravo", false, 58}, {"chars", false, 58}, {"", false, 53}, {"delta", true, 58},
    };
    for (const Sent& s : sent) {
        Bytes payload = bytesOf(s.payload);
        if (s.directToOther)
            client->sendBytesDirect(payload, other.data());
        else
            client->sendBytesBroadcast(payload);
    }

    // waitFrame(0, i, ...) fetches the i-th frame received on connection 0.
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        auto frame = server->waitFrame(0, i, bound);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->counter, i);
        EXPECT_EQ(frame->lengthWord, sent[i].lengthWord);
        ASSERT_TRUE(frame->opened);
        ASSERT_TRUE(frame->packet) << "plaintext is not a well-formed packet";
        EXPECT_EQ(frame->packet->type, sent[i].directToOther ? 1 : 2);
        EXPECT_EQ(frame->packet->key, sent[i].directToOther ? other : keyOf(client->publicKey));
        EXPECT_EQ(frame->packet->payload, bytesOf(sent[i].payload));
    }
    // Five frames leave the send counter at 5, one past the last counter used.
    EXPECT_EQ(counter(*client, &ClientImpl::txNonce), std::optional<std::uint64_t>(sent.size()));
}

// A message whose frame cannot be encrypted is dropped: no length word of an
// empty ciphertext, no counter spent on it, and the next message leaves as
// the next frame.
TEST_F(Connected, FrameThatCannotBeEncryptedPutsNothingOnTheWire) {
    connect();
    Bytes unsendable = bytesOf("unsendable"), after = bytesOf("after");
    {
        // While this guard lives, encrypting the frame for the unsendable payload fails; the guard
        // ends at the closing brace.
        wrapped::FailingEncryption failing(unsendable);
        client->sendBytesBroadcast(unsendable);
        client->sendBytesBroadcast(after);
        auto frame = server->waitFrame(0, 0, bound);
        ASSERT_TRUE(frame);
        // "after" is 5 bytes, so its length word is 58. Its counter of 0 shows the failed frame
        // used none.
        EXPECT_EQ(frame->lengthWord, after.size() + 53);
        EXPECT_EQ(frame->counter, 0u);
        ASSERT_TRUE(frame->opened);
        ASSERT_TRUE(frame->packet);
        EXPECT_EQ(frame->packet->payload, after);
    }
    // Only one frame was sent, so the counter stands at 1 rather than 2.
    EXPECT_EQ(counter(*client, &ClientImpl::txNonce), std::optional<std::uint64_t>(1));
    EXPECT_FALSE(server->waitFrame(0, 1, 200ms)) << "one frame for two messages";
}

// A message queued before connect() is written once the handshake is done, ahead of anything sent
// later.
TEST(QueuedBeforeConnect, LeavesFirst) {
    TestServer server(serverOptions());
    auto client = makeClient(server.address(), server.publicKey());
    Bytes early = bytesOf("early"), later = bytesOf("later");
    client->sendBytesBroadcast(early);
    ASSERT_EQ(client->connect(), Client::connected);
    client->sendBytesBroadcast(later);

    auto first = server.waitFrame(0, 0, bound);
    auto second = server.waitFrame(0, 1, bound);
    ASSERT_TRUE(first && first->packet && second && second->packet);
    EXPECT_EQ(first->packet->payload, early);
    EXPECT_EQ(second->packet->payload, later);
}

TEST_F(Connected, ServerFramesReachReadBytesInOrder) {
    connect();
    // The big one spans several of the client's read steps.
    Bytes big(150000);
    // Multiplying by 7 before truncating to a byte gives a pattern that repeats only every 256
    // bytes, so a misplaced or repeated chunk changes the payload.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7);
    const std::vector<std::pair<Key32, Bytes>> packets = {
        {Key32{1}, bytesOf("one")}, {Key32{2}, big}, {Key32{3}, bytesOf("three")}};
    for (const auto& [key, payload] : packets) ASSERT_TRUE(server->sendPacket(0, 2, key, payload));

    for (const auto& [key, payload] : packets) {
        // readNext returns messages in arrival order, each with the key that was given to
        // sendPacket.
        auto message = readNext(*client);
        ASSERT_TRUE(message);
        EXPECT_EQ(keyOf(message->key), key);
        EXPECT_EQ(message->payload, payload);
    }
    // Three frames read leave the receive counter at 3.
    EXPECT_EQ(counter(*client, &ClientImpl::rxNonce), std::optional<std::uint64_t>(packets.size()));
}

TEST_F(Connected, LargeClientPayloadArrivesWhole) {
    connect();
    Bytes big(200000, 0x42);
    client->sendBytesBroadcast(big);
    auto frame = server->waitFrame(0, 0, bound);
    ASSERT_TRUE(frame && frame->packet);
    // The length word is 200000 + 53 = 200053.
    EXPECT_EQ(frame->lengthWord, big.size() + 53);
    EXPECT_EQ(frame->packet->payload, big);
}

// Frames that cannot give a packet still count: each advances the receive
// counter, so the frame after them opens, but none of them is queued, as it
// has nothing to show.
struct Malformed {
    // The fault the server injects, how many frames it sends before the one good frame, and that
    // good frame's expected payload.
    Fault fault;
    std::size_t framesBefore;
    Bytes lastPayload;
};

void PrintTo(const Malformed& c, std::ostream* out) {
    *out << chat_test::faultName(c.fault);
}

class MalformedInbound : public Connected, public testing::WithParamInterface<Malformed> {};

// Exactly one message must be queued, keyed with the server's own public key. The receive counter
// must stand at framesBefore + 1: for shortFrames that is 16 + 1 = 17.
TEST_P(MalformedInbound, CountedButNotQueuedThenInStep) {
    const Malformed& c = GetParam();
    connect(serverOptions(c.fault));
    auto queued = waitQueued(*client, 1);
    ASSERT_TRUE(queued) << "the frame after the malformed ones never came";
    ASSERT_EQ(queued->size(), 1u) << "a malformed frame was queued";
    EXPECT_EQ(queued->back().payload, c.lastPayload);
    EXPECT_EQ(keyOf(queued->back().key), server->publicKey());
    EXPECT_EQ(counter(*client, &ClientImpl::rxNonce), std::optional<std::uint64_t>(c.framesBefore + 1));
}

// With gluedFrame no frame comes before the good one, so the counter ends at 1 and the payload is
// gluedPayload.
INSTANTIATE_TEST_SUITE_P(Faults, MalformedInbound,
                         testing::Values(Malformed{Fault::gluedFrame, 0, chat_test::gluedPayload},
                                         Malformed{Fault::badFrame, 1, chat_test::followUpPayload},
                                         Malformed{Fault::shortFrames, 16, chat_test::followUpPayload},
                                         Malformed{Fault::shortPlaintext, 4, chat_test::followUpPayload}),
                         FaultParamName());

// Four frames: a packet, 80 bytes that do not open, an empty packet and another packet. All four
// advance the receive counter, so it ends at 4, but only the two with payloads are queued.
TEST_F(Connected, NothingToShowBetweenGoodOnesIsSkipped) {
    connect();
    ASSERT_TRUE(server->sendPacket(0, 2, Key32{7}, bytesOf("before")));
    ASSERT_TRUE(server->sendGarbageFrame(0, 80));
    ASSERT_TRUE(server->sendPacket(0, 2, Key32{9}, {}));
    ASSERT_TRUE(server->sendPacket(0, 2, Key32{8}, bytesOf("after")));
    auto queued = waitQueued(*client, 2);
    ASSERT_TRUE(queued);
    ASSERT_EQ(queued->size(), 2u);
    EXPECT_EQ((*queued)[0].payload, bytesOf("before"));
    EXPECT_EQ((*queued)[1].payload, bytesOf("after"));
    EXPECT_EQ(keyOf((*queued)[1].key), Key32{8});
    EXPECT_EQ(counter(*client, &ClientImpl::rxNonce), std::optional<std::uint64_t>(4));
}

// Thousands of messages with nothing to show, ahead of and among real ones,
// in one write: readBytes hands out the real ones back to back, so a reader's
// pass is never cut short by them.
struct Flood {
    // Case label, how many real lines are sent, and the filler around them; filler.before is how
    // many frames with nothing to show come ahead of each line.
    std::string name;
    std::size_t lines;
    chat_test::BurstFiller filler;
};

void PrintTo(const Flood& c, std::ostream* out) { *out << c.name; }

class FloodOfNothing : public Connected, public testing::WithParamInterface<Flood> {};

TEST_P(FloodOfNothing, ReadBytesHandsOutOnlyTheLines) {
    const Flood& c = GetParam();
    connect();
    std::vector<Bytes> lines;
    for (std::size_t i = 0; i < c.lines; ++i) lines.push_back(bytesOf("line " + std::to_string(i)));
    ASSERT_EQ(server->broadcastBurst(Key32{5}, lines, [](std::size_t) {}, c.filler), 1u);
    // Every frame is read before readBytes is called. One line with 2000 fillers is 2001 frames;
    // 200 lines with 10 fillers each are 2200.
    ASSERT_TRUE(waitFramesRead(*client, c.lines * (c.filler.before + 1))) << "not every frame was read";

    for (std::size_t i = 0; i < c.lines; ++i) {
        // Consecutive readBytes calls must give the lines in order, with no empty result from a
        // filler in between.
        const RecivedMessage message = client->readBytes();
        ASSERT_EQ(message.payload, lines[i]) << "message " << i;
        EXPECT_EQ(keyOf(message.key), Key32{5});
    }
    // An empty payload from readBytes shows that nothing is left queued.
    EXPECT_TRUE(client->readBytes().payload.empty()) << "more messages than lines";
}

INSTANTIATE_TEST_SUITE_P(Fillers, FloodOfNothing,
                         testing::Values(Flood{"EmptyPacketsBeforeOneLine", 1, {2000, false}},
                                         Flood{"UnopenableFramesBeforeOneLine", 1, {2000, true}},
                                         Flood{"EmptyPacketsAmongLines", 200, {10, false}},
                                         Flood{"UnopenableFramesAmongLines", 200, {10, true}}),
                         CaseName());

// The stream cut in two writes at each byte of a table, the length words
// included: whatever each read brings, the loop takes the same frames out,
// among them one longer than its read buffer.
struct Cut {
    // Case label, and the payload size of each frame in the stream, in order.
    std::string name;
    std::vector<std::size_t> payloadSizes;
    bool everyByte;  // every cut, not just those around the frames' edges
};

void PrintTo(const Cut& c, std::ostream* out) { *out << c.name; }

class SplitAcrossReads : public Connected, public testing::WithParamInterface<Cut> {};

TEST_P(SplitAcrossReads, SameMessagesWhereverTheStreamIsCut) {
    const Cut& c = GetParam();
    connect();
    std::vector<Bytes> payloads;
    // Each frame adds its 4-byte length word, the packet header, the payload and the tag; the last
    // entry of edges is the stream's total length.
    std::vector<std::size_t> edges{0};  // where each frame starts, and the end
    for (std::size_t size : c.payloadSizes) {
        Bytes payload(size);
        for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<unsigned char>('a' + (i + size) % 26);
        payloads.push_back(payload);
        edges.push_back(edges.back() + 4 + Packet::headerSize + size + frameTagSize);
    }
    std::vector<std::size_t> cuts;
    // The 3- and 5-byte case is short enough to try every cut. The long-frame cases try only cuts
    // within 0 to 5 bytes, or 1000 bytes, of each edge.
    if (c.everyByte) {
        for (std::size_t cut = 1; cut < edges.back(); ++cut) cuts.push_back(cut);
    } else {
        // edge - min(edge, offset) keeps the unsigned value from wrapping: at edge 0 with offset 3
        // it gives 0, which the check drops, as it drops cuts at or past the end. Duplicate cuts
        // are kept and run again.
        for (std::size_t edge : edges)
            for (std::size_t offset : {0, 1, 2, 3, 4, 5, 1000})
                for (std::size_t cut : {edge + offset, edge - std::min(edge, offset)})
                    if (cut > 0 && cut < edges.back()) cuts.push_back(cut);
    }

    std::uint64_t frames = 0;
    for (std::size_t cut : cuts) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        // A fresh stream is sealed for every cut, so that its frames follow on from the frames of
        // the previous round.
        auto stream = server->sealBroadcasts(0, Key32{4}, payloads);
        ASSERT_TRUE(stream);
        // The sealed stream must be exactly as long as edges computes, so the cuts fall where
        // intended.
        ASSERT_EQ(stream->size(), edges.back());
        ASSERT_TRUE(server->sendRaw(0, Bytes(stream->begin(), stream->begin() + static_cast<std::ptrdiff_t>(cut))));
        std::this_thread::sleep_for(1ms);  // lets the first part arrive on its own
        ASSERT_TRUE(server->sendRaw(0, Bytes(stream->begin() + static_cast<std::ptrdiff_t>(cut), stream->end())));
        for (const Bytes& payload : payloads) {
            auto message = readNext(*client);
            ASSERT_TRUE(message) << "a message never came";
            ASSERT_EQ(message->payload, payload);
            EXPECT_EQ(keyOf(message->key), Key32{4});
        }
        frames += payloads.size();
    }
    // Each cut delivers every payload once, so the counter equals cuts times payloads, and nothing
    // may be left in the queue.
    EXPECT_EQ(counter(*client, &ClientImpl::rxNonce), std::optional(frames));
    EXPECT_EQ(queuedCount(*client), 0u);
}

// The last case sizes its middle payload so that its frame, length word included, is exactly
// FrameInbox::bufferSize bytes long.
INSTANTIATE_TEST_SUITE_P(Streams, SplitAcrossReads,
                         testing::Values(Cut{"TwoShortFramesAtEveryByte", {3, 5}, true},
                                         Cut{"AroundAFrameLongerThanTheBuffer", {3, 100000, 7}, false},
                                         Cut{"AroundAFrameThatFillsTheBuffer",
                                             {2, FrameInbox::bufferSize - 4 - Packet::headerSize - frameTagSize, 4},
                                             false}),
                         CaseName());

// Returns the process's peak resident set in kB, read from the VmHWM line of /proc/self/status.
// stol skips the spaces after the label and stops at " kB". Returns -1 when the line is not found.
long peakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// A frame that never completes: the client holds no more memory than the
// bytes that actually came, delivers nothing, and can still be torn down.
class AbortedInbound : public Connected, public testing::WithParamInterface<Fault> {};

TEST_P(AbortedInbound, NothingDeliveredNoMemoryForTheAnnouncedLength) {
    // Taken before the server and client exist, as VmHWM only grows and covers the whole process.
    const long before = peakResidentKb();
    ASSERT_GT(before, 0);
    chat_test::ServerOptions options = serverOptions(GetParam());
    // The server trickles 4 << 20 = 4194304 bytes in 65536-byte chunks, and the connection is then
    // ended by the server.
    options.trickle.totalBytes = 4 << 20;
    options.trickle.chunkBytes = 64 << 10;
    const chat_test::TrickleSettings& trickle = options.trickle;
    connect(options);
    auto end = server->waitEnd(0, bound);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->byServer);

    const long grownKb = peakResidentKb() - before;
    // The allowed growth is the bytes sent plus 64 MiB of slack: 4096 + 65536 = 69632 kB.
    const long allowedKb = static_cast<long>(trickle.totalBytes / 1024) + 64 * 1024;
    EXPECT_LT(grownKb, allowedKb) << "4 GiB announced; far less sent";
    EXPECT_EQ(queuedCount(*client), 0u);
    // No frame completed, so the receive counter never moved from 0.
    EXPECT_EQ(counter(*client, &ClientImpl::rxNonce), std::optional<std::uint64_t>(0));

    Bytes late = bytesOf("nobody hears this");
    client->sendBytesBroadcast(late);  // must neither throw nor hang
}

INSTANTIATE_TEST_SUITE_P(Faults, AbortedInbound, testing::Values(Fault::hugeLength, Fault::resetMidFrame),
                         FaultParamName());

// Destroying the client must first end its sending side, which the server sees as end of stream,
// and then close the connection.
TEST_F(Connected, DestroyingTheClientEndsSendingThenCloses) {
    connect();
    client.reset();
    auto end = server->waitEnd(0, bound);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->eof) << end->error;
    EXPECT_FALSE(end->byServer);
    EXPECT_TRUE(server->waitPeerClosed(0, bound));
}

// Three clients on one server: broadcasts reach everyone else, a direct
// packet only its addressee, each marked with the sender's identity.
TEST(Relay, BroadcastToOthersDirectToOne) {
    TestServer server(serverOptions());
    auto alice = makeClient(server.address(), server.publicKey());
    auto bob = makeClient(server.address(), server.publicKey());
    auto carol = makeClient(server.address(), server.publicKey());
    for (auto* c : {alice.get(), bob.get(), carol.get()}) ASSERT_EQ(c->connect(), Client::connected);
    // Each of the three connections must finish its handshake before anything is sent.
    for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(server.waitHandshake(i, bound));

    Bytes hello = bytesOf("hello all"), secret = bytesOf("just bob"), marker = bytesOf("marker");
    alice->sendBytesBroadcast(hello);
    alice->sendBytesDirect(secret, bob->publicKey);
    alice->sendBytesBroadcast(marker);

    // marker is sent after the direct packet, so carol receiving marker right after hello shows
    // that the direct packet never reached her.
    for (auto [who, expected] : {std::pair{bob.get(), std::vector{hello, secret, marker}},
                                 std::pair{carol.get(), std::vector{hello, marker}}}) {
        for (const Bytes& payload : expected) {
            auto message = readNext(*who);
            ASSERT_TRUE(message);
            EXPECT_EQ(message->payload, payload);
            // Every relayed message is marked with alice's identity, not the server's key.
            EXPECT_EQ(keyOf(message->key), keyOf(alice->publicKey));
        }
    }
    EXPECT_EQ(queuedCount(*alice), 0u) << "the sender gets no echo";
}

}  // namespace
