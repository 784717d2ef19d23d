// Entry states under one shared bus scan, and scan failures on every query.
#include <cstdint>

#include "administration_fixture.h"
#include "support/child_process.h"
#include "support/error_code.h"
#include "support/virtual_card_test.h"
#include "zorek_sim/control.h"

namespace {


// Subtracts field by field, so the difference of two snapshots counts the scans of each bus
// listing made between them; for example, a start of {5, 5, 5} and a later {6, 6, 6} give {1, 1,
// 1}, which equals one_scan.
Enumerations operator-(const Enumerations& a, const Enumerations& b) {
    return {a.ox9162 - b.ox9162, a.ox952 - b.ox952, a.d2xx - b.d2xx};
}

// The difference expected when exactly one scan happened on each of the three counters.
const Enumerations one_scan{1, 1, 1};

class GuardAndStates : public AdministrationTest {
protected:
    // Every test starts from the four entries the fixture's virtual hardware yields; after a fatal
    // failure in the base setup it returns before adding entries to a library that was not
    // prepared.
    void SetUp() override {
        AdministrationTest::SetUp();
        if (HasFatalFailure()) return;
        library().add_found_devices();
        ASSERT_EQ(library().device_entries().size(), 4u);
    }
    // Queries device_state for each entry in device_entries order, so position i of the result
    // belongs to entry i, as in {1, 3, 1, 1}.
    std::vector<int> states() {
        std::vector<int> result;
        for (const auto& entry : library().device_entries()) result.push_back(library().device_state(*entry));
        return result;
    }
};

TEST_F(GuardAndStates, entries_share_one_enumeration_per_library_under_a_guard) {
    const Enumerations start = enumerations();
    {
        // While a guard lives, state queries reuse one scan instead of scanning for each call.
        Lyn36Library::AcquireDevicesCache guard(library());
        EXPECT_EQ(states(), (std::vector<int>{1, 3, 1, 1}));
        {
            Lyn36Library::AcquireDevicesCache nested(library());
            EXPECT_EQ(states(), (std::vector<int>{1, 3, 1, 1}));
        }
        // The nested guard left the outer one's scan in force.
        EXPECT_EQ(states(), (std::vector<int>{1, 3, 1, 1}));
        // Three rounds of four state queries, one of them under a nested guard, still add only one
        // scan per counter.
        EXPECT_EQ(enumerations() - start, one_scan);
    }
    EXPECT_FALSE(library().devices_cache);
    // Afterwards every query scans again.
    library().device_state(entry(0));
    // Without a guard each query scans again: one call brings the difference to {2, 2, 2}, the
    // next to {3, 3, 3}.
    EXPECT_EQ(enumerations() - start, (Enumerations{2, 2, 2}));
    library().device_state(entry(0));
    EXPECT_EQ(enumerations() - start, (Enumerations{3, 3, 3}));
}

TEST_F(GuardAndStates, a_vanished_card_is_not_connected) {
    // Removing the second card behind bridge 0x147 from the simulated bus leaves its entry
    // configured, and that entry then reports 0 while the other three keep their states.
    ASSERT_EQ(zk_sim_remove_device((card_bridge(0x147) + ":1:2").c_str()), ZK_SIM_OK) << zk_sim_refusal();
    Lyn36Library::AcquireDevicesCache guard(library());
    EXPECT_EQ(states(), (std::vector<int>{1, 3, 1, 0}));
}

TEST_F(GuardAndStates, a_card_another_process_holds_is_occupied) {
    load_hardware(true); // the other process sees the same cards
    // The renamed alias gives the helper process a name it can open the card by.
    ASSERT_TRUE(library().rename_alias(entry(3), "MRV-4267AL_1", "held"));
    library().save_configuration(per_user_scope);
    Configuration per_user(&storage);
    per_user.load(per_user_scope);
    // The per-user scope is switched to local and saved again, so the child process reads the same
    // entries.
    per_user.use_local_scope = true;
    per_user.save(per_user_scope);

    ChildProcess holder(ZK_DEVICE_HOLDER, {"held"});
    ASSERT_TRUE(holder.started());
    // The holder prints "open" once it has the card, so the states below are read while it is
    // held.
    ASSERT_EQ(holder.read_line(), std::optional<std::string>("open"));
    {
        Lyn36Library::AcquireDevicesCache guard(library());
        // Only the held card changes, to 2.
        EXPECT_EQ(states(), (std::vector<int>{1, 3, 1, 2}));
    }
    // Closing the child's input lets it release the card and exit with 0; after that the same
    // entry reports 1 again without a guard.
    holder.close_input();
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(library().device_state(entry(3)), 1);
}

TEST_F(GuardAndStates, a_failing_enumeration_reaches_every_query_for_an_unfound_entry) {
    // The simulator is told to make OX9162_CardsInSystem fail.
    ASSERT_EQ(zk_sim_fail("OX9162_CardsInSystem", nullptr, 0, 1), ZK_SIM_OK) << zk_sim_refusal();
    const Enumerations start = enumerations();
    {
        Lyn36Library::AcquireDevicesCache guard(library());
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            // The module is found and says so; the cards are not.
            EXPECT_EQ(library().device_state(entry(0)), 1);
            EXPECT_EQ(library().device_state(entry(1)), 3);
            // error_code_of runs the query and yields a nonzero code when it raised; both card
            // entries raise in each of the two rounds.
            for (size_t i : {2u, 3u}) EXPECT_NE(error_code_of([&] { library().device_state(entry(i)); }), 0);
        }
        // One scan across both rounds: the guard keeps the failed scan too, and later queries
        // raise the failure again rather than scanning anew.
        EXPECT_EQ((enumerations() - start).d2xx, 1u);
    }
    // add_found_devices adds what it found, then raises the failure.
    library().remove_all_devices();
    EXPECT_NE(error_code_of([&] { library().add_found_devices(); }), 0);
    // Two entries remain, the first of type weno, even though the call itself raised.
    EXPECT_EQ(entries().size(), 2u);
    EXPECT_EQ(entries().at(0).type, weno);
}

} // namespace
