/*
 * Feeds RPCManager hand-built payloads and checks which handler runs and which warnings are
 * logged. A payload is a four-byte little-endian id, a four-byte argument length, then the
 * arguments. Ids come from Register, so registration precedes Receive, and LogCapture must exist
 * before the calls whose lines it is to collect.
 */
#include "engine/net/replication/rpc_manager.h"

#include <gtest/gtest.h>

#include "engine/net/messages/byte_reader.h"
#include "tests/common/log_capture.h"

namespace kavo::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(RPCManagerTest, CallsReachTheirHandlerWithTheirArguments) {
    RPCManager rpc;
    std::vector<std::uint32_t> values;
    // Ids count up from 1 in registration order, which is why the payloads below can spell them
    // out as bytes.
    const std::uint32_t id = rpc.Register("setValue", [&](ByteReader& args) { values.push_back(args.ReadU32()); });
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(rpc.Register("other", nullptr), 2u);
    ASSERT_NE(rpc.Find(1), nullptr);
    EXPECT_EQ(rpc.Find(1)->name, "setValue");
    EXPECT_EQ(rpc.Find(3), nullptr);
    // The length field says 4, which covers the 42; the trailing 99 lies past the declared
    // arguments and does not spoil the call.
    rpc.Receive(Bytes{1, 0, 0, 0, 4, 0, 0, 0, 42, 0, 0, 0, 99});
    rpc.Receive(Bytes{1, 0, 0, 0, 0, 0, 0, 0});  // no arguments: the handler reads zeros
    rpc.Receive(Bytes{2, 0, 0, 0, 0, 0, 0, 0});  // no handler: nothing happens
    EXPECT_EQ(values, (std::vector<std::uint32_t>{42, 0}));
}

TEST(RPCManagerTest, UnknownOrShortCallsAreLoggedAndDropped) {
    RPCManager rpc;
    int calls = 0;
    (void)rpc.Register("setValue", [&](ByteReader&) { ++calls; });
    struct Case {
        Bytes payload;
        std::vector<std::string> lines;
    };
    // Seven bytes cannot hold the eight-byte header, so no id is reported. Id 5 was not
    // registered, and the last payload declares 5 argument bytes but carries 2.
    const Case cases[] = {
        {Bytes(7, 0), {"Unknown RPC received"}},
        {Bytes{5, 0, 0, 0, 0, 0, 0, 0}, {"Received unknown RPC id=5", "Unknown RPC received"}},
        {Bytes{1, 0, 0, 0, 5, 0, 0, 0, 1, 2},
         {"RPC 'setValue' has insufficient data (expected 5 bytes)", "Unknown RPC received"}},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        rpc.Receive(c.payload);
        ASSERT_EQ(log.Lines().size(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(log.Lines()[i].message, c.lines[i]);
            EXPECT_EQ(log.Lines()[i].level, core::LogLevel::Warning);
        }
    }
    EXPECT_EQ(calls, 0);
}

// A peer that sends bad calls by the thousand writes a bounded number of
// lines: the first burst, then one call a second with the count of the ones
// dropped without a line before it.
TEST(RPCManagerTest, AFloodOfBadCallsWritesABoundedNumberOfLines) {
    RPCManager rpc;
    test::LogCapture log;
    const Bytes unknown{9, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 1000; ++i) {
        rpc.Receive(unknown, 100.0);
    }
    // A call with an unknown id writes two lines, so a burst of kWarningBurst calls gives twice
    // that many.
    ASSERT_EQ(log.Lines().size(), 2u * RPCManager::kWarningBurst);
    // Half a second later the allowance has not been renewed, so these calls add to the dropped
    // count alone.
    for (int i = 0; i < 1000; ++i) {
        rpc.Receive(Bytes(3, 0), 100.5);
    }
    EXPECT_EQ(log.Lines().size(), 2u * RPCManager::kWarningBurst);
    rpc.Receive(Bytes(3, 0), 101.0);
    ASSERT_EQ(log.Lines().size(), 2u * RPCManager::kWarningBurst + 2);
    // The first loop dropped 1000 - kWarningBurst calls and the second all 1000, hence 2000 -
    // kWarningBurst; the call at 101.0 has its own line and is not counted.
    EXPECT_EQ(log.Lines()[2 * RPCManager::kWarningBurst].message,
              std::to_string(2000 - RPCManager::kWarningBurst) + " more unknown or short RPCs were dropped without a line");
    EXPECT_EQ(log.Lines().back().message, "Unknown RPC received");
}

}  // namespace
}  // namespace kavo::net
