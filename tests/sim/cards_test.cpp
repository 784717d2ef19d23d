// Cards behind libzorek_ox9162.so and libzorek_ox952.so.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "child_process.h"
#include "sim_test_support.h"
#include "zorek_outside/ox952.h"
#include "zorek_outside/ox9162.h"

namespace {

// Three cards in one fixture: the two OX952 cards are named "ox952:3:12" and "ox952:3:13" in the
// simulator calls below, and they take OX952 indexes 0 and 1 in the order they are listed here,
// whatever the OX9162 card between them.
const char* const three_cards = R"(
cards:
  - {bridge: ox952, device_id: 0x302, bus: 3, slot: 12, model: register-file}
  - {bridge: ox9162, device_id: 0x101, bus: 1, slot: 4}
  - {bridge: ox952, device_id: 0x240, bus: 3, slot: 13, model: register-file}
)";

// The defaulted == compares all three fields, so whole vectors of identities can be compared in
// EXPECT_EQ.
struct CardIdentity {
    uint32_t device_id, bus, slot;
    bool operator==(const CardIdentity&) const = default;
};

// Enumerates the OX952 cards, then reads each index's identity; EXPECT rather than ASSERT keeps
// going after a bad code, leaving the value-initialized zero fields it could not fill.
std::vector<CardIdentity> ox952_cards() {
    uint32_t count = 0;
    // The count call is also the enumeration: indexes asked about below refer to the cards as
    // listed now.
    EXPECT_EQ(OX952_CardsInSystem(&count), ZK_CARD_OK);
    std::vector<CardIdentity> cards(count);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(OX952_Card_DID(i, &cards[i].device_id), ZK_CARD_OK);
        EXPECT_EQ(OX952_Card_BUS(i, &cards[i].bus), ZK_CARD_OK);
        EXPECT_EQ(OX952_Card_SLOT(i, &cards[i].slot), ZK_CARD_OK);
    }
    return cards;
}

class Cards : public VirtualHardwareTest {
protected:
    // The base set-up runs first and the fixture is loaded after it, so every Cards test starts
    // with the three cards above.
    void SetUp() override {
        VirtualHardwareTest::SetUp();
        load_fixture(three_cards);
    }

    // Opens OX952 card 0 and returns the seam of one of its windows.
    ZkRegisterAccess open_seam(uint32_t window = ZK_CARD_WINDOW_REGISTERS) {
        // Enumerates before opening by index, as every test here does; EXPECT is used because
        // gtest's ASSERT macros only compile in functions returning void, and on a failure the
        // zeroed access is returned.
        uint32_t count = 0;
        EXPECT_EQ(OX952_CardsInSystem(&count), ZK_CARD_OK);
        EXPECT_EQ(OX952_Open(0, 1), ZK_CARD_OK) << zk_sim_refusal();
        ZkRegisterAccess access{};
        EXPECT_EQ(OX952_RegisterAccess(0, window, &access), ZK_CARD_OK) << zk_sim_refusal();
        return access;
    }
};

// OX9162 has a single card, so its index 1 is already past the count of 1 and is refused.
TEST_F(Cards, each_bridge_lists_its_cards_in_fixture_order) {
    EXPECT_EQ(ox952_cards(), (std::vector<CardIdentity>{{0x302, 3, 12}, {0x240, 3, 13}}));
    uint32_t count = 0, device_id = 0;
    EXPECT_EQ(OX9162_CardsInSystem(&count), ZK_CARD_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(OX9162_Card_DID(0, &device_id), ZK_CARD_OK);
    EXPECT_EQ(device_id, 0x101u);
    EXPECT_EQ(OX9162_Card_DID(1, &device_id), ZK_CARD_NO_SUCH_CARD);
}

// Index 2 is refused until the count call runs again; after it, the added card comes last even
// though its bus 2 is below the fixture's bus 3, and indexes 0 and 1 still name the same cards.
TEST_F(Cards, an_index_keeps_naming_its_card_until_the_next_enumeration) {
    const auto before = ox952_cards();
    ASSERT_EQ(zk_sim_add_card("{bridge: ox952, device_id: 0x304, bus: 2, slot: 1}"), ZK_SIM_OK) << zk_sim_refusal();
    uint32_t bus = 0;
    EXPECT_EQ(OX952_Card_BUS(2, &bus), ZK_CARD_NO_SUCH_CARD); // not enumerated yet
    auto after = ox952_cards();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after.back(), (CardIdentity{0x304, 2, 1})); // additions follow the fixture
    after.pop_back();
    EXPECT_EQ(after, before);
}

// The peer prints one decimal line per card, index first; card 0 here gives "0 770 3 12", since
// 0x302 is 770.
TEST(CardsAcrossProcesses, indexes_are_the_same_in_every_process) {
    SharedFixture fixture(three_cards);
    const auto here = ox952_cards();
    ChildProcess peer(ZK_SIM_PEER, {"cards", "ox952"});
    std::vector<std::string> expected;
    for (size_t i = 0; i < here.size(); ++i)
        expected.push_back(std::to_string(i) + " " + std::to_string(here[i].device_id) + " " +
                           std::to_string(here[i].bus) + " " + std::to_string(here[i].slot));
    std::vector<std::string> there;
    while (auto line = peer.read_line()) there.push_back(*line);
    EXPECT_EQ(there, expected);
    EXPECT_EQ(peer.wait(), 0);
}

// Within one process a second open of a held card is BUSY and a second close is NOT_OPEN; closing
// frees the card for a new open.
TEST_F(Cards, a_card_is_held_by_one_open_at_a_time_in_a_process) {
    uint32_t count = 0;
    ASSERT_EQ(OX952_CardsInSystem(&count), ZK_CARD_OK);
    EXPECT_EQ(OX952_Open(0, 1), ZK_CARD_OK);
    EXPECT_EQ(OX952_Open(0, 1), ZK_CARD_BUSY);
    EXPECT_EQ(OX952_Open(1, 1), ZK_CARD_OK); // another card
    EXPECT_EQ(OX952_Close(0), ZK_CARD_OK);
    EXPECT_EQ(OX952_Close(0), ZK_CARD_NOT_OPEN);
    EXPECT_EQ(OX952_Open(0, 1), ZK_CARD_OK);
    EXPECT_EQ(OX952_Close(0), ZK_CARD_OK);
    EXPECT_EQ(OX952_Close(1), ZK_CARD_OK);
}

TEST(CardsAcrossProcesses, a_card_held_by_another_process_is_free_once_that_process_dies) {
    SharedFixture fixture(three_cards);
    uint32_t count = 0;
    ASSERT_EQ(OX952_CardsInSystem(&count), ZK_CARD_OK);
    {
        // Waiting for the "held" line first means the opens below run while the child really holds
        // card 1.
        ChildProcess holder(ZK_SIM_PEER, {"hold-card", "ox952", "1"});
        ASSERT_EQ(holder.read_line(), "held");
        EXPECT_EQ(OX952_Open(1, 1), ZK_CARD_BUSY);
        EXPECT_NE(std::string(zk_sim_refusal()).find("another process"), std::string::npos) << zk_sim_refusal();
        EXPECT_EQ(OX952_Open(0, 1), ZK_CARD_OK); // its neighbour is free
        holder.kill_now();
        // ChildProcess reports death by a signal as 128 plus the signal number.
        EXPECT_EQ(holder.wait(), 128 + SIGKILL);
    }
    // Once the holder is dead, its hold no longer blocks this process.
    EXPECT_EQ(OX952_Open(1, 1), ZK_CARD_OK) << zk_sim_refusal();
    // And the other way round: the peer is refused while this process holds it.
    ChildProcess refused(ZK_SIM_PEER, {"hold-card", "ox952", "1"});
    // The child prints the code it was refused with and still exits 0.
    EXPECT_EQ(refused.read_line(), "refused " + std::to_string(ZK_CARD_BUSY));
    EXPECT_EQ(refused.wait(), 0);
    EXPECT_EQ(OX952_Close(1), ZK_CARD_OK);
    EXPECT_EQ(OX952_Close(0), ZK_CARD_OK);
}

// The bystander is started while this process holds card 0 and is still running when the next
// child opens that card, so the next child's "held" shows the hold was not passed on to the
// bystander.
TEST(CardsAcrossProcesses, a_started_program_does_not_inherit_the_lock) {
    SharedFixture fixture(three_cards);
    uint32_t count = 0;
    ASSERT_EQ(OX952_CardsInSystem(&count), ZK_CARD_OK);
    ASSERT_EQ(OX952_Open(0, 1), ZK_CARD_OK);
    // Started while the card is held, and still running after the close.
    ChildProcess bystander(ZK_SIM_PEER, {"hold-card", "ox9162", "0"});
    ASSERT_EQ(bystander.read_line(), "held");
    ASSERT_EQ(OX952_Close(0), ZK_CARD_OK);
    ChildProcess next(ZK_SIM_PEER, {"hold-card", "ox952", "0"});
    EXPECT_EQ(next.read_line(), "held");
}

// The cases' calls run while building the array, left to right as a braced list guarantees, and
// all of them before any open; index 2 is outside because only indexes 0 and 1 exist.
TEST_F(Cards, refusals_leave_outputs_and_state_alone) {
    uint32_t count = 0;
    ASSERT_EQ(OX952_CardsInSystem(&count), ZK_CARD_OK);
    uint32_t value = 77;
    void* address = &value;
    ZkRegisterAccess access{};
    struct Case {
        const char* what;
        int result;
        int expected;
    } cases[] = {
        {"null count", OX952_CardsInSystem(nullptr), ZK_CARD_INVALID_ARGUMENT},
        {"null id", OX952_Card_DID(0, nullptr), ZK_CARD_INVALID_ARGUMENT},
        {"index outside", OX952_Card_SLOT(2, &value), ZK_CARD_NO_SUCH_CARD},
        {"open mode 0", OX952_Open(0, 0), ZK_CARD_INVALID_ARGUMENT},
        {"open mode 2", OX952_Open(0, 2), ZK_CARD_INVALID_ARGUMENT},
        {"open outside", OX952_Open(7, 1), ZK_CARD_NO_SUCH_CARD},
        {"window not held", OX952_BAR11_BaseAdr(0, &address, &value), ZK_CARD_NOT_OPEN},
        {"close not held", OX952_Close(0), ZK_CARD_NOT_OPEN},
        {"seam not held", OX952_RegisterAccess(0, 0, &access), ZK_CARD_NOT_OPEN},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    // 77 and &value are sentinels: no refused call may have written through its outputs.
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(address, &value);
    ASSERT_EQ(OX952_Open(0, 1), ZK_CARD_OK); // none of it opened the card
    EXPECT_EQ(OX952_BAR11_BaseAdr(0, nullptr, &value), ZK_CARD_INVALID_ARGUMENT);
    EXPECT_EQ(OX952_BAR05_BaseAdr(0, &address, nullptr), ZK_CARD_INVALID_ARGUMENT);
    // Window 2 is neither the register window nor the UART window, so it is refused;
    // access.context stays null from its value-initialization.
    EXPECT_EQ(OX952_RegisterAccess(0, 2, &access), ZK_CARD_INVALID_ARGUMENT);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(access.context, nullptr);
    EXPECT_EQ(OX952_Close(0), ZK_CARD_OK);
}

// OX952 has a 1024-byte register window (BAR11) and a 32-byte UART window (BAR05); after closing
// and reopening, the register window is at the same address; OX9162's BAR4 is 2048 bytes and has
// no UART window.
TEST_F(Cards, windows_have_the_bridges_sizes_and_stay_at_one_address) {
    uint32_t count = 0, length = 0;
    void* registers = nullptr;
    void* uart = nullptr;
    void* bar4 = nullptr;
    ASSERT_EQ(OX952_CardsInSystem(&count), ZK_CARD_OK);
    ASSERT_EQ(OX952_Open(0, 1), ZK_CARD_OK);
    ASSERT_EQ(OX952_BAR11_BaseAdr(0, &registers, &length), ZK_CARD_OK);
    EXPECT_EQ(length, 1024u);
    ASSERT_EQ(OX952_BAR05_BaseAdr(0, &uart, &length), ZK_CARD_OK);
    EXPECT_EQ(length, 32u);
    EXPECT_NE(registers, uart);
    ASSERT_EQ(OX952_Close(0), ZK_CARD_OK);
    ASSERT_EQ(OX952_Open(0, 1), ZK_CARD_OK);
    void* again = nullptr;
    ASSERT_EQ(OX952_BAR11_BaseAdr(0, &again, &length), ZK_CARD_OK);
    EXPECT_EQ(again, registers);
    ASSERT_EQ(OX9162_CardsInSystem(&count), ZK_CARD_OK);
    ASSERT_EQ(OX9162_Open(0, 1), ZK_CARD_OK);
    ASSERT_EQ(OX9162_BAR4_BaseAdr(0, &bar4, &length), ZK_CARD_OK);
    EXPECT_EQ(length, 2048u);
    ZkRegisterAccess access{};
    EXPECT_EQ(OX9162_RegisterAccess(0, ZK_CARD_WINDOW_UART, &access), ZK_CARD_INVALID_ARGUMENT);
}

using CardsDeathTest = Cards;

TEST_F(CardsDeathTest, touching_a_window_without_the_seam_crashes_at_once) {
    // The "threadsafe" style runs each death statement in a fresh run of the test binary instead
    // of a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    uint32_t count = 0, length = 0;
    void* window = nullptr;
    ASSERT_EQ(OX952_CardsInSystem(&count), ZK_CARD_OK);
    ASSERT_EQ(OX952_Open(0, 1), ZK_CARD_OK);
    ASSERT_EQ(OX952_BAR11_BaseAdr(0, &window, &length), ZK_CARD_OK);
    // A segmentation fault (a sanitizer reports it and exits instead).
    EXPECT_DEATH((void)*static_cast<volatile uint8_t*>(window), "");
    EXPECT_DEATH(*static_cast<volatile uint32_t*>(window) = 1, "");
}

TEST_F(Cards, the_seam_reaches_the_model_and_is_logged) {
    const ZkRegisterAccess registers = open_seam();
    ZkRegisterAccess uart{};
    ASSERT_EQ(OX952_RegisterAccess(0, ZK_CARD_WINDOW_UART, &uart), ZK_CARD_OK);
    // The same offset 8 is written in each window with different values, so reading back both
    // shows the windows are kept apart.
    registers.write32(registers.context, 8, 0x5A);
    uart.write32(uart.context, 8, 0x33);
    EXPECT_EQ(registers.read8(registers.context, 8), 0x5A);
    EXPECT_EQ(uart.read8(uart.context, 8), 0x33);
    // 1020 is the last multiple of 4 inside the 1024-byte window; an unwritten cell reads 0.
    EXPECT_EQ(registers.read8(registers.context, 1020), 0);
    EXPECT_EQ(model_value("ox952:3:12", "cell:0:8"), 0x5A);
    ASSERT_EQ(zk_sim_set("ox952:3:12", "cell:0:0x10", 7), ZK_SIM_OK) << zk_sim_refusal();
    EXPECT_EQ(registers.read8(registers.context, 16), 7);

    ZkSimCardAccess log[8];
    uint32_t count = 0;
    ASSERT_EQ(zk_sim_card_log("ox952:3:12", log, 8, &count), ZK_SIM_OK);
    // Only the six seam accesses are logged; the model_value read and the zk_sim_set write are
    // not.
    ASSERT_EQ(count, 6u);
    // Each row is window, offset, value, direction; window 0 is the register window and 1 the UART
    // window.
    const uint32_t expected[][4] = {{0, 8, 0x5A, ZK_SIM_WRITE}, {1, 8, 0x33, ZK_SIM_WRITE}, {0, 8, 0x5A, ZK_SIM_READ},
                                    {1, 8, 0x33, ZK_SIM_READ},  {0, 1020, 0, ZK_SIM_READ},  {0, 16, 7, ZK_SIM_READ}};
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(log[i].window, expected[i][0]) << i;
        EXPECT_EQ(log[i].offset, expected[i][1]) << i;
        EXPECT_EQ(log[i].value, expected[i][2]) << i;
        EXPECT_EQ(log[i].direction, expected[i][3]) << i;
        if (i > 0) {
            EXPECT_GT(log[i].sequence, log[i - 1].sequence);
            EXPECT_GE(log[i].time_ns, log[i - 1].time_ns);
        }
    }
    // With logging off, the read of offset 8 adds no entry, so the count stays at 6.
    ASSERT_EQ(zk_sim_set_setting("logging", 0), ZK_SIM_OK);
    registers.read8(registers.context, 8);
    ASSERT_EQ(zk_sim_card_log("ox952:3:12", log, 8, &count), ZK_SIM_OK);
    EXPECT_EQ(count, 6u) << "logging off";
}

TEST_F(Cards, accesses_that_break_the_rules_are_counted_when_not_fatal) {
    const ZkRegisterAccess access = open_seam();
    // With aborting off, a violating access is counted instead of ending the process.
    ASSERT_EQ(zk_sim_set_setting("abort_on_violation", 0), ZK_SIM_OK);
    access.write32(access.context, 8, 0x11);
    struct Case {
        const char* kind;
        uint32_t offset;
        bool write;
        uint32_t value;
    } cases[] = {
        {"offset not a multiple of 4", 9, false, 0},
        {"offset not a multiple of 4", 10, true, 1},
        {"offset beyond the window", 1024, false, 0},
        {"offset beyond the window", 4096, true, 1},
        {"written value has bits 8-31 set", 8, true, 0x100},
        {"written value has bits 8-31 set", 8, true, 0xFFFFFF11},
    };
    uint32_t expected = 0;
    for (const Case& c : cases) {
        // Violating reads return 0xFF; violating writes must store nothing, which the read of
        // offset 8 checks after the loop.
        if (c.write) access.write32(access.context, c.offset, c.value);
        else EXPECT_EQ(access.read8(access.context, c.offset), 0xFF) << c.kind;
        uint32_t count = 0;
        char first[256];
        ASSERT_EQ(zk_sim_violations(&count, first, sizeof first), ZK_SIM_OK);
        EXPECT_EQ(count, ++expected) << c.kind;
        // The text is always that of the first violation, the read at offset 9, however many
        // follow.
        EXPECT_STREQ(first, "card ox952:3:12 window 0 offset 0x9 (read): offset not a multiple of 4");
    }
    EXPECT_EQ(access.read8(access.context, 8), 0x11); // refused writes changed nothing
    ASSERT_EQ(OX952_Close(0), ZK_CARD_OK);
    // After the close, the seam still answers but returns 0xFF and counts one more violation,
    // hence expected + 1.
    EXPECT_EQ(access.read8(access.context, 8), 0xFF);
    uint32_t count = 0;
    ASSERT_EQ(zk_sim_violations(&count, nullptr, 0), ZK_SIM_OK);
    EXPECT_EQ(count, expected + 1);
}

TEST_F(CardsDeathTest, a_rule_breaking_access_aborts_with_what_it_did) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ZkRegisterAccess access = open_seam();
    // The pattern is a regular expression, so the parentheses are escaped; the message gives card,
    // window, hex offset, direction and the value written.
    EXPECT_DEATH(access.write32(access.context, 8, 0x100),
                 "card ox952:3:12 window 0 offset 0x8 \\(write 0x100\\): written value has bits 8-31 set");
    ASSERT_EQ(OX952_Close(0), ZK_CARD_OK);
    EXPECT_DEATH(access.read8(access.context, 4), "card ox952:3:12 window 0 offset 0x4 \\(read\\): access while the card is not held");
}

TEST_F(Cards, an_injected_failure_hits_its_device_on_the_chosen_call) {
    uint32_t count = 0, value = 0;
    ASSERT_EQ(OX952_CardsInSystem(&count), ZK_CARD_OK);
    // Trace: Open(1) is another card and is not counted; the first Open(0) succeeds, the second
    // returns 42, the third succeeds, so 2 picks the second call on that device, while 0 for card
    // 1's DID fails every call.
    ASSERT_EQ(zk_sim_fail("OX952_Open", "ox952:3:12", 2, 42), ZK_SIM_OK) << zk_sim_refusal();
    ASSERT_EQ(zk_sim_fail("OX952_Card_DID", "ox952:3:13", 0, 43), ZK_SIM_OK);
    EXPECT_EQ(OX952_Open(1, 1), ZK_CARD_OK); // another card: not counted against the failure
    EXPECT_EQ(OX952_Open(0, 1), ZK_CARD_OK);
    EXPECT_EQ(OX952_Close(0), ZK_CARD_OK);
    EXPECT_EQ(OX952_Open(0, 1), 42);
    EXPECT_EQ(OX952_Open(0, 1), ZK_CARD_OK) << "fails once";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(OX952_Card_DID(0, &value), ZK_CARD_OK);
        EXPECT_EQ(OX952_Card_DID(1, &value), 43) << "fails always";
    }
    // Each failing DID(1) left value alone, so it still holds card 0's id from the call before.
    EXPECT_EQ(value, 0x302u);
    // Counts include failed calls and calls on other cards: four opens and six DID calls.
    EXPECT_EQ(call_count("OX952_Open"), 4u);
    EXPECT_EQ(call_count("OX952_Card_DID"), 6u);
    ASSERT_EQ(zk_sim_clear_failures(), ZK_SIM_OK);
    EXPECT_EQ(OX952_Card_DID(1, &value), ZK_CARD_OK);
    // Failures for every call, and the version function returns the chosen result.
    ASSERT_EQ(zk_sim_fail("OX9162_InterfaceVersion", nullptr, 0, 205), ZK_SIM_OK);
    EXPECT_EQ(OX9162_InterfaceVersion(), 205);
}

// Each of these refused calls is still counted by name; OX952_IRQ_Wait was called twice, for cards
// 0 and 1.
TEST_F(Cards, open_multi_and_interrupts_refuse_and_are_counted) {
    EXPECT_EQ(OX9162_OpenMulti(0, 1), ZK_CARD_NOT_SUPPORTED);
    EXPECT_EQ(OX9162_IRQ_Wait(0), ZK_CARD_NOT_SUPPORTED);
    EXPECT_EQ(OX9162_IRQ_SetTimeout(0, 100), ZK_CARD_NOT_SUPPORTED);
    EXPECT_EQ(OX952_OpenMulti(0, 1), ZK_CARD_NOT_SUPPORTED);
    EXPECT_EQ(OX952_IRQ_Wait(0), ZK_CARD_NOT_SUPPORTED);
    EXPECT_EQ(OX952_IRQ_Wait(1), ZK_CARD_NOT_SUPPORTED);
    EXPECT_EQ(OX952_IRQ_SetTimeout(0, 100), ZK_CARD_NOT_SUPPORTED);
    for (const char* name : {"OX9162_OpenMulti", "OX9162_IRQ_Wait", "OX9162_IRQ_SetTimeout", "OX952_OpenMulti",
                             "OX952_IRQ_SetTimeout"})
        EXPECT_EQ(call_count(name), 1u) << name;
    EXPECT_EQ(call_count("OX952_IRQ_Wait"), 2u);
}

TEST_F(Cards, removing_a_card_waits_until_no_card_of_its_bridge_is_held) {
    uint32_t count = 0, device_id = 0;
    ASSERT_EQ(OX952_CardsInSystem(&count), ZK_CARD_OK);
    ASSERT_EQ(OX952_Open(1, 1), ZK_CARD_OK);
    // Card 1 of the same bridge is held, so removing card 0 is refused and the refusal names the
    // held card.
    EXPECT_EQ(zk_sim_remove_device("ox952:3:12"), ZK_SIM_REFUSED);
    EXPECT_NE(std::string(zk_sim_refusal()).find("ox952:3:13"), std::string::npos) << zk_sim_refusal();
    EXPECT_EQ(zk_sim_remove_device("ox9162:1:4"), ZK_SIM_OK) << "another bridge";
    EXPECT_EQ(zk_sim_remove_device("ox952:9:9"), ZK_SIM_REFUSED);
    ASSERT_EQ(OX952_Close(1), ZK_CARD_OK);
    ASSERT_EQ(zk_sim_remove_device("ox952:3:12"), ZK_SIM_OK) << zk_sim_refusal();
    // Until the next enumeration the removed card's index answers NO_SUCH_CARD; after it, the one
    // remaining card moves to index 0.
    EXPECT_EQ(OX952_Card_DID(0, &device_id), ZK_CARD_NO_SUCH_CARD) << "gone, index not reused";
    EXPECT_EQ(OX952_Open(0, 1), ZK_CARD_NO_SUCH_CARD);
    ASSERT_EQ(OX952_CardsInSystem(&count), ZK_CARD_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(OX952_Card_DID(0, &device_id), ZK_CARD_OK);
    EXPECT_EQ(device_id, 0x240u);
}

TEST_F(Cards, interface_versions_are_100_unless_set) {
    EXPECT_EQ(OX9162_InterfaceVersion(), 100);
    EXPECT_EQ(OX952_InterfaceVersion(), 100);
    // The setting changes only the OX952 version; OX9162 keeps 100.
    ASSERT_EQ(zk_sim_set_setting("ox952_version", 207), ZK_SIM_OK);
    EXPECT_EQ(OX952_InterfaceVersion(), 207);
    EXPECT_EQ(OX9162_InterfaceVersion(), 100);
}

} // namespace
