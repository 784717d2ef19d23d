// Opening and closing cards on both bridges: failures of the access library,
// exclusive use, copies of open cards and family opens that fail.
#include <stdlib.h>

#include <fstream>
#include <functional>

#include "../support/main_log.h"
#include "pci_test_support.h"

#ifndef ZK_PLAIN_WINDOWS
// Zero is the build over the register-access seam. A nonzero value is the plain-window build,
// which has no _RegisterAccess step to fail.
#define ZK_PLAIN_WINDOWS 0
#endif

namespace {

// Runs every case once per BridgeCase. SetUp loads two_cards, which puts exactly one register-file
// card on each bridge, so index 0 is the case's card.
class CardOpen : public PciTest, public ::testing::WithParamInterface<BridgeCase> {
protected:
    void SetUp() override {
        PciTest::SetUp();
        load_fixture(two_cards);
    }
    // The index defaults to 0, the only card of each bridge in two_cards. A test passes -1 to
    // model a card that was never found.
    std::unique_ptr<PciDevice> make_card(int index = 0) {
        auto card = GetParam().make();
        card->card_index = index;
        return card;
    }
    std::string prefix() const { return GetParam().name; }
    // Counts calls of the bridge's own exports, named from the case prefix: for example
    // "OX952_Open" and "OX952_Close".
    uint64_t opens() const { return calls((prefix() + "_Open").c_str()); }
    uint64_t closes() const { return calls((prefix() + "_Close").c_str()); }
    // Whether the card can be opened and closed again by a fresh object.
    bool card_is_free() {
        auto other = make_card();
        return other->is_available();
    }
    // The card answers through card: a value written reads back.
    void expect_working(PciDevice& card, zk_u32 value) {
        // Writes offset 40, index 0, then checks the value twice: once through the accessor and
        // once in the virtual card's cell. Passing both shows that the open window really reaches
        // the card.
        card.set_reg8(40, 0, value);
        EXPECT_EQ(card.get_reg8(40), value);
        EXPECT_EQ(cell(GetParam().card, ZK_CARD_WINDOW_REGISTERS, 40), value);
    }
};

TEST_P(CardOpen, every_failing_call_of_open_is_error_52_naming_it_and_leaves_the_card_free) {
    // Each export in open_steps is failed in turn. For OX952 that is four separate opens, each of
    // which fails at a later step than the one before.
    for (const std::string& step : GetParam().open_steps) {
        if (ZK_PLAIN_WINDOWS && step.ends_with("_RegisterAccess")) continue; // not in that build
        SCOPED_TRACE(step);
        // Starting each step from empty hardware and the fixture again keeps the previous step's
        // failure and its close out of this step's checks.
        reset_hardware();
        load_fixture(two_cards);
        fail(step.c_str(), GetParam().card);
        auto card = make_card();
        // The open names the access library's reason when it gives one.
        const std::string text = step.ends_with("_Open") ? step + ": injected failure" : step;
        EXPECT_EQ(error_of([&] { card->open(); }), std::make_pair(52, text));
        EXPECT_FALSE(card->opened);
        EXPECT_EQ(card->window(), nullptr);
        // Held cards are released: one close per successful open.
        EXPECT_EQ(closes(), step.ends_with("_Open") ? 0u : 1u);
        EXPECT_EQ(card_log(GetParam().card).size(), 0u); // the family steps never ran
        // The failure is cleared before card_is_free, so that the check's own open is not failed
        // by it as well.
        zk_sim_clear_failures();
        EXPECT_TRUE(card_is_free());
    }
}

TEST_P(CardOpen, open_without_the_library_is_error_4) {
    // Both library objects are cast to SharedLibrary so the conditional has one type. The choice
    // follows the case prefix.
    SharedLibrary& library = prefix() == "OX9162" ? static_cast<SharedLibrary&>(ox9162_library())
                                                  : static_cast<SharedLibrary&>(ox952_library());
    library.unload();
    auto card = make_card();
    const auto error = error_of([&] { card->open(); });
    // The error is captured first and the library is loaded again straight after, before anything
    // is checked.
    library.load();
    EXPECT_EQ(error.first, 4);
    EXPECT_FALSE(card->opened);
}

TEST_P(CardOpen, a_card_never_found_is_error_52_without_calling_the_library) {
    // At index -1 the open refuses before calling the library: the error names _Open, yet the
    // _Open call count stays 0.
    auto card = make_card(-1);
    EXPECT_EQ(error_of([&] { card->open(); }), std::make_pair(52, prefix() + "_Open"));
    EXPECT_EQ(opens(), 0u);
}

TEST_P(CardOpen, closing_a_card_never_opened_calls_nothing) {
    auto card = make_card();
    card->close();
    EXPECT_EQ(opens() + closes(), 0u);
    // Register access on a card that was never opened is error 50, and the close above did not
    // change that.
    EXPECT_EQ(error_of([&] { card->get_reg8(0); }).first, 50);
}

TEST_P(CardOpen, open_and_close_hold_and_release_the_card_once) {
    auto card = make_card();
    card->open();
    EXPECT_TRUE(card->opened);
    EXPECT_NE(card->window(), nullptr);
    EXPECT_EQ(cell(GetParam().card, ZK_CARD_WINDOW_REGISTERS, TestOx9162Card::marker_register),
              TestOx9162Card::marker_value);
    expect_working(*card, 0x11);
    card->close();
    // The second close does nothing: the close count stays at 1.
    card->close();
    EXPECT_FALSE(card->opened);
    EXPECT_EQ(card->window(), nullptr);
    EXPECT_EQ(opens(), 1u);
    EXPECT_EQ(closes(), 1u);
}

TEST_P(CardOpen, a_held_card_refuses_a_second_open_and_the_holder_keeps_working) {
    auto holder = make_card();
    holder->open();
    // The logs are cleared so that the card log checked below holds only what the refused opener
    // did.
    ASSERT_EQ(zk_sim_clear_logs(), ZK_SIM_OK);
    auto second = make_card();
    EXPECT_EQ(error_of([&] { second->open(); }),
              std::make_pair(52, prefix() + "_Open: card " + GetParam().card + " is already open in this process"));
    EXPECT_FALSE(second->is_available()); // occupied
    EXPECT_EQ(card_log(GetParam().card).size(), 0u); // the refused opener wrote nothing
    EXPECT_FALSE(second->opened);
    expect_working(*holder, 0x22);
    // When the holder itself opens again, the result is error 51 rather than 52. The next check
    // shows that its window still works afterwards.
    EXPECT_EQ(error_of([&] { holder->open(); }).first, 51); // the holder itself: already open
    expect_working(*holder, 0x23);
    holder->close();
    EXPECT_TRUE(card_is_free());
}

TEST_P(CardOpen, closing_a_copy_of_an_open_card_leaves_the_original_holding_it) {
    auto original = make_card();
    original->open();
    // The clone has the original's identifier and card index but no window. Because of that,
    // closing or deleting it must not call _Close.
    auto copy = original->clone();
    EXPECT_FALSE(copy->opened);
    EXPECT_EQ(static_cast<PciDevice&>(*copy).window(), nullptr);
    EXPECT_EQ(static_cast<PciDevice&>(*copy).card_index, 0);
    EXPECT_EQ(copy->unique_identifier, original->unique_identifier);
    copy->close();
    copy.reset();
    EXPECT_EQ(closes(), 0u);
    expect_working(*original, 0x33); // a released window would be a violation
    // The original still holds the card, so a fresh object cannot get it.
    EXPECT_FALSE(card_is_free());
    original->close();
    EXPECT_EQ(closes(), 1u);
}

TEST_P(CardOpen, a_family_open_that_fails_after_the_card_is_open_closes_and_releases_it) {
    auto card = make_card();
    // Only one of the two casts succeeds, depending on the bridge. Either way, the open then fails
    // right after writing the marker register.
    if (auto* c = dynamic_cast<TestOx9162Card*>(card.get())) c->fail_after_open = true;
    if (auto* c = dynamic_cast<TestOx952Card*>(card.get())) c->fail_after_open = true;
    // The family step's own Error 55 comes out unchanged; it is not turned into error 52.
    EXPECT_EQ(error_of([&] { card->open(); }), std::make_pair(55, std::string("family step")));
    EXPECT_FALSE(card->opened);
    EXPECT_EQ(card->window(), nullptr);
    // The card had been opened, so the failed family step costs exactly one _Close.
    EXPECT_EQ(closes(), 1u);
    EXPECT_TRUE(card_is_free());

    // A fresh object opens and works normally, so nothing of the failed open is left holding the
    // card.
    auto again = make_card();
    again->open();
    expect_working(*again, 0x44);
    again->close();
}

TEST_P(CardOpen, a_device_deleted_open_releases_its_card) {
    auto card = make_card();
    card->open();
    // Destroying an open device closes it: one _Close is made and the card is free again.
    card.reset();
    EXPECT_EQ(closes(), 1u);
    EXPECT_TRUE(card_is_free());
}

TEST_P(CardOpen, a_refusal_of_the_virtual_hardware_reaches_the_log_with_its_reason) {
    // A runtime "directory" that is a file: the card's lock cannot be taken.
    const std::string runtime = getenv("ZOREK_VIRTUAL_RUNTIME_DIR");
    const std::string not_a_directory = runtime + "/not-a-directory";
    // Creates an empty file at that path, so the path exists but is not a directory.
    std::ofstream{not_a_directory};
    const std::string logged =
        prefix() + "_Open result 7: runtime directory " + not_a_directory + " is not a directory";
    // The count is taken before the open because the main log can already hold matching lines from
    // earlier cases.
    const size_t logged_before = main_log_lines_with(logged);

    setenv("ZOREK_VIRTUAL_RUNTIME_DIR", not_a_directory.c_str(), 1);
    auto card = make_card();
    const auto error = error_of([&] { card->open(); });
    // The environment is restored before any check, so that later cases see the real directory
    // again.
    setenv("ZOREK_VIRTUAL_RUNTIME_DIR", runtime.c_str(), 1);
    // The reason reaches the error too, cut to what an error's text holds.
    const std::string reason = prefix() + "_Open: runtime directory " + not_a_directory + " is not a directory";
    // The expected text is cut to ZK_TEXT_SIZE - 1 characters, so a long runtime path is truncated
    // in the error but not in the log line.
    EXPECT_EQ(error, std::make_pair(52, reason.substr(0, ZK_TEXT_SIZE - 1)));
    EXPECT_EQ(main_log_lines_with(logged), logged_before + 1);
}

// Each test name ends with the bridge's name, for example OX9162 or OX952.
INSTANTIATE_TEST_SUITE_P(Bridges, CardOpen, ::testing::ValuesIn(bridge_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
