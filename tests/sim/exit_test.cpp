// A process that ends with cards and modules open leaves them free for the next.
#include <gtest/gtest.h>

#include "child_process.h"
#include "sim_test_support.h"
#include "zorek_outside/ftd2xx.h"
#include "zorek_outside/ox952.h"

namespace {

const char* const card_and_module = R"(
cards:   [{bridge: ox952, device_id: 0x302, bus: 3, slot: 12}]
modules: [{model: loopback, serial: L1}]
)";

class ProcessExit : public ::testing::TestWithParam<const char*> {};

TEST_P(ProcessExit, exits_cleanly_and_the_next_process_opens_both) {
    SharedFixture fixture(card_and_module);
    ChildProcess peer(ZK_SIM_PEER, {"exit-open", GetParam()});
    EXPECT_EQ(peer.read_line(), "opened");
    EXPECT_EQ(peer.wait(), 0);

    uint32_t count = 0;
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(OX952_CardsInSystem(&count), ZK_CARD_OK);
    EXPECT_EQ(OX952_Open(0, 1), ZK_CARD_OK) << zk_sim_refusal();
    ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    EXPECT_EQ(FT_Open(0, &handle), FT_OK) << zk_sim_refusal();
    EXPECT_EQ(FT_Close(handle), FT_OK);
    EXPECT_EQ(OX952_Close(0), ZK_CARD_OK);
}

// Left open; closed from an atexit handler registered after loading; left
// open with a thread blocked in FT_Read.
INSTANTIATE_TEST_SUITE_P(HowItEnds, ProcessExit, ::testing::Values("open", "atexit", "reader"));

} // namespace
