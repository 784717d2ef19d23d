// The MRV cards and the world around them: other processes on the same cards,
// and configurations the card cannot take.
#include <sstream>

#include "child_process.h"
#include "core/outside_libraries.h"
#include "mrv_fixture.h"

namespace {

// Uses the MRV fixture unchanged, under a suite name of its own.
class MrvProcesses : public MrvTest {};

TEST_F(MrvProcesses, another_process_sees_the_card_occupied_without_touching_it) {
    install({{0x147, "a"}}, true);
    const std::vector<Channel> list = {input(0), counter(0)};
    const unsigned int handle = open("a");
    configure(handle, list);
    timing(handle, 10000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    // Reading before the peer starts makes sure the stream is running and the card is busy while
    // the peer looks at it.
    std::vector<zk_u32> samples = collect(handle, 1000);

    // The peer process is given the alias and the card and prints one line: a result code, the
    // card's state and a count of accesses.
    ChildProcess peer(ZK_CARD_PEER, {"a", card()});
    const auto answer = peer.read_line();
    ASSERT_TRUE(answer.has_value());
    std::istringstream fields(*answer);
    int result = -1;
    double state = -1;
    // Each field starts at a value the checks below reject, so a missing or short line cannot
    // pass.
    unsigned accesses = 1;
    fields >> result >> state >> accesses;
    EXPECT_EQ(result, 0) << *answer;
    EXPECT_EQ(state, 2.0) << *answer;
    EXPECT_EQ(accesses, 0u) << *answer;
    EXPECT_EQ(peer.wait(), 0);

    // The stream goes on after the peer leaves, and the frames from both reads must join up in
    // order.
    const std::vector<zk_u32> more = collect(handle, 4000);
    samples.insert(samples.end(), more.begin(), more.end());
    EXPECT_TRUE(frames_in_order(samples, list));
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    EXPECT_EQ(model("lost_words"), 0);
}

TEST_F(MrvProcesses, a_configured_delay_the_card_cannot_take_fails_the_open_and_releases_the_card) {
    install({{0x147, "a", "signal: self-describing", {{0, 1}, {73, -1}}}});
    unsigned int handle = 0;
    EXPECT_EQ(Zk_Init_Driver(&handle, "a"), 23011);
    // This open succeeds only if the failed init above released the card.
    ASSERT_EQ(ox9162_library().OX9162_Open(0, 1), 0) << zk_sim_refusal(); // free again
    EXPECT_EQ(ox9162_library().OX9162_Close(0), 0);
}

} // namespace
