// The PCI bus and its providers: enumeration, identification, placeholders,
// failures of the access libraries and cards that move between scans.
#include <stdexcept>

#include "devices/pci/pci_bus.h"
#include "../support/main_log.h"
#include "devices/pci/pci_unknown.h"
#include "pci_test_support.h"

namespace {

// "type unique-identifier readable-identifier [problem]" of each device.
std::vector<std::string> listing(const std::deque<GenericDevice*>& devices) {
    // Builds one line per device. For example, "TEST-OX952 pci1_7D3E03020003000C bus:3 slot:12" is
    // the type, the unique identifier and the readable identifier joined by spaces.
    std::vector<std::string> lines;
    for (const GenericDevice* device : devices) {
        std::string line = std::string(device->type_name()) + " " + device->unique_identifier + " " +
                           device->readable_unique_identifier;
        // A problem is added in brackets only when its text is not empty.
        if (!device->problem_text.empty()) line += " [" + device->problem_text + "]";
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> listing(const DevicesProvider& provider) {
    std::deque<GenericDevice*> devices;
    // Copies the provider's raw pointers into a deque, so the same formatting can serve both
    // providers and the bus.
    for (const auto& device : provider.found()) devices.push_back(device.get());
    return listing(devices);
}

// The bus uses test_card_table, so its types are the four test rows. TearDown closes every found
// device before PciTest checks for violations.
class PciScan : public PciTest {
protected:
    void TearDown() override {
        bus.close_all();
        PciTest::TearDown();
    }
    // The bus's scan; its Error, if any, as "code text".
    std::string scan() {
        // Every found device is closed before a rescan. The bus's scan returns its Error instead
        // of throwing it, and an empty string here means there was none.
        bus.close_all();
        const std::optional<Error> error = bus.scan();
        return error ? std::to_string(error->code()) + " " + error->what() : "";
    }
    template <class Provider>
    std::string scan(Provider& provider) {
        provider.close_all();
        const auto error = error_of([&] { provider.scan(); });
        // A provider's scan throws instead. Code -1 from error_of means nothing was thrown and
        // maps to an empty string.
        return error.first < 0 ? "" : std::to_string(error.first) + " " + error.second;
    }

    PciBus bus{test_card_table};
};

TEST_F(PciScan, cards_and_placeholders_carry_the_identifiers_of_their_identity) {
    load_fixture("cards: [{bridge: ox952, device_id: 0x302, bus: 3, slot: 12, model: register-file}]");
    EXPECT_EQ(scan(), "");
    // The identifier packs vendor 7D3E, device 0302, bus 0003 and slot 000C, that is slot 12, into
    // pci1_7D3E03020003000C.
    EXPECT_EQ(listing(bus.found()), std::vector<std::string>{"TEST-OX952 pci1_7D3E03020003000C bus:3 slot:12"});
    EXPECT_EQ(bus.found()[0]->serial_number, "");

    // Id 0x100 has no row in the table, so it is found as a placeholder whose readable identifier
    // also shows VID and DID.
    load_fixture("cards: [{bridge: ox9162, device_id: 0x100, bus: 3, slot: 12, model: register-file}]");
    EXPECT_EQ(scan(), "");
    EXPECT_EQ(listing(bus.found()), std::vector<std::string>{
                                        "PCI-dev-unknown pci1_7D3E01000003000C VID:7D3E DID:0100 bus:3 slot:12"});
    EXPECT_FALSE(bus.found()[0]->is_usable_type());
    // An unknown id alone is not a problem: the problem text stays empty.
    EXPECT_EQ(bus.found()[0]->problem_text, "");
}

TEST_F(PciScan, without_the_access_libraries_nothing_is_found_and_both_are_missing) {
    load_fixture("cards: [{bridge: ox952, device_id: 0x302, bus: 3, slot: 12}]");
    EXPECT_TRUE(bus.missing_drivers().empty());
    ox9162_library().unload();
    ox952_library().unload();
    // The scan result, the missing list and the type count are captured before the libraries are
    // loaded again.
    const std::string error = scan();
    const auto missing = bus.missing_drivers();
    const size_t types = bus.types().size();
    ox9162_library().load();
    ox952_library().load();
    EXPECT_EQ(error, "");
    EXPECT_TRUE(bus.found().empty());
    // Both libraries are reported missing, OX9162 first, yet the scan itself returns no error. The
    // four types come from the table, not from the libraries.
    EXPECT_EQ(missing, (std::deque<std::string>{"zorek_ox9162", "zorek_ox952"}));
    EXPECT_EQ(types, 4u);
}

TEST_F(PciScan, cards_are_listed_in_index_order_ox9162_first_with_placeholders_in_place) {
    load_fixture(R"(
cards:
  - {bridge: ox952, device_id: 0x240, bus: 5, slot: 1, model: register-file}
  - {bridge: ox9162, device_id: 0x145, bus: 1, slot: 1, model: register-file}
  - {bridge: ox9162, device_id: 0x1FF, bus: 1, slot: 2, model: register-file}
  - {bridge: ox952, device_id: 0x999, bus: 5, slot: 2, model: register-file}
  - {bridge: ox9162, device_id: 0x101, bus: 1, slot: 3, model: register-file}
  - {bridge: ox952, device_id: 0x302, bus: 5, slot: 3, model: register-file}
)");
    // The bridges are listed in a fixed order, not in fixture order. The OX952 card at 0x240 comes
    // first in the fixture but is listed fourth.
    EXPECT_EQ(scan(), "");
    EXPECT_EQ(listing(bus.found()), (std::vector<std::string>{
                                        "TEST-OX9162 pci1_7D3E014500010001 bus:1 slot:1",
                                        "PCI-dev-unknown pci1_7D3E01FF00010002 VID:7D3E DID:01FF bus:1 slot:2",
                                        "TEST-OX9162 pci1_7D3E010100010003 bus:1 slot:3",
                                        "TEST-OX952 pci1_7D3E024000050001 bus:5 slot:1",
                                        "PCI-dev-unknown pci1_7D3E099900050002 VID:7D3E DID:0999 bus:5 slot:2",
                                        "TEST-OX952 pci1_7D3E030200050003 bus:5 slot:3",
                                    }));
    // Indexes restart at 0 for each bridge, and placeholders take an index like any other card.
    const int indexes[] = {0, 1, 2, 0, 1, 2};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(static_cast<PciDevice*>(bus.found()[i])->card_index, indexes[i]) << i;

    // The types follow the same provider order: OX9162 rows, then OX952 rows, in table order.
    std::vector<std::string> types;
    // Each factory makes a fresh device only so its type name can be read.
    for (DeviceFactory factory : bus.types()) types.push_back(factory()->type_name());
    EXPECT_EQ(types, (std::vector<std::string>{"TEST-OX9162", "TEST-OX9162", "TEST-OX952", "TEST-OX952"}));
}

TEST_F(PciScan, a_model_of_the_other_bridge_is_a_placeholder_and_the_other_library_is_never_called) {
    // Id 0x302 has an OX952 model in the table but sits on the OX9162 bridge here.
    load_fixture("cards: [{bridge: ox9162, device_id: 0x302, bus: 2, slot: 2, model: register-file}]");
    MswPciOx9162Provider provider(test_card_table);
    EXPECT_EQ(scan(provider), "");
    EXPECT_EQ(listing(provider), std::vector<std::string>{
                                     "PCI-dev-unknown pci1_7D3E030200020002 VID:7D3E DID:0302 bus:2 slot:2"});
    for (const char* name : {"OX952_CardsInSystem", "OX952_Card_DID", "OX952_Card_BUS", "OX952_Card_SLOT",
                             "OX952_Open", "OX952_BAR11_BaseAdr"})
        EXPECT_EQ(calls(name), 0u) << name;
    // The placeholder cannot be opened, so it reports itself as unavailable.
    EXPECT_FALSE(provider.found()[0]->is_available());
}

TEST_F(PciScan, a_failing_card_count_ends_that_provider_and_the_other_bridge_is_still_scanned) {
    load_fixture(R"(
cards:
  - {bridge: ox9162, device_id: 0x101, bus: 1, slot: 1, model: register-file}
  - {bridge: ox952, device_id: 0x302, bus: 3, slot: 12, model: register-file}
)");
    // Every call of the OX9162 card count fails, since no device and no call number are given.
    fail("OX9162_CardsInSystem");
    // The failed count ends the OX9162 provider with error 155 naming the export, and no card
    // identity is read. The OX952 card is still listed.
    EXPECT_EQ(scan(), "155 OX9162_CardsInSystem");
    EXPECT_EQ(listing(bus.found()), std::vector<std::string>{"TEST-OX952 pci1_7D3E03020003000C bus:3 slot:12"});
    EXPECT_EQ(calls("OX9162_Card_DID"), 0u);
}

TEST_F(PciScan, a_broken_fixture_reaches_the_log_with_its_reason) {
    // The log line carries result 5 and the fixture's refusal reason, reported through the card
    // count.
    const std::string logged =
        "OX9162_CardsInSystem result 5: OX9162_CardsInSystem: fixture text:1: unknown card model 'no-such-model'";
    const size_t logged_before = main_log_lines_with(logged);
    const char* const fixture = "cards: [{bridge: ox9162, device_id: 0x101, bus: 1, slot: 1, model: no-such-model}]";
    // The fixture with an unknown model is refused, and the later card count reports that refusal.
    ASSERT_EQ(zk_sim_load_fixture_text(fixture), ZK_SIM_REFUSED);
    MswPciOx9162Provider provider(test_card_table);
    // A card count that fails for this reason is still error 155.
    EXPECT_EQ(scan(provider), "155 OX9162_CardsInSystem");
    EXPECT_EQ(main_log_lines_with(logged), logged_before + 1);
}

// The first two cards share id 0x101, so only their bus and slot tell them apart.
const char* const three_ox9162_cards = R"(
cards:
  - {bridge: ox9162, device_id: 0x101, bus: 1, slot: 1, model: register-file}
  - {bridge: ox9162, device_id: 0x101, bus: 1, slot: 2, model: register-file}
  - {bridge: ox9162, device_id: 0x145, bus: 1, slot: 3, model: register-file}
)";

// One read of the second card's identity fails: a card whose id cannot be
// read, or that cannot be placed at all, is left out with its error raised
// after the rest; one whose own identification fails is a placeholder that
// names the export. The cards after it are always found.
TEST_F(PciScan, a_failing_identity_read_never_hides_the_cards_after_it) {
    const std::string first = "TEST-OX9162 pci1_7D3E010100010001 bus:1 slot:1";
    const std::string third = "TEST-OX9162 pci1_7D3E014500010003 bus:1 slot:3";
    const struct {
        const char* export_name;
        uint32_t call; // the failing call, 0: every call
        std::string error;
        std::vector<std::string> found;
    } cases[] = {
        {"OX9162_Card_DID", 0, "155 OX9162_Card_DID", {first, third}},
        // The card's own read fails, the placeholder's works.
        {"OX9162_Card_BUS", 1, "",
         {first, "PCI-dev-unknown pci1_7D3E010100010002 VID:7D3E DID:0101 bus:1 slot:2 [OX9162_Card_BUS]", third}},
        {"OX9162_Card_SLOT", 0, "155 OX9162_Card_SLOT", {first, third}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.export_name);
        load_fixture(three_ox9162_cards);
        // Only the second card fails. Call 0 fails every call, while call 1 fails only the first
        // one, which is the card's own read.
        fail(c.export_name, "ox9162:1:2", c.call);
        // When DID or SLOT fails, the card is left out and 155 is raised after the others. A
        // single failed BUS read gives a placeholder whose problem names OX9162_Card_BUS.
        EXPECT_EQ(scan(), c.error);
        EXPECT_EQ(listing(bus.found()), c.found);
    }
}

TEST_F(PciScan, a_rescan_lists_every_card_once) {
    load_fixture(R"(
cards:
  - {bridge: ox9162, device_id: 0x101, bus: 1, slot: 1, model: register-file}
  - {bridge: ox952, device_id: 0x777, bus: 3, slot: 12, model: register-file}
)");
    EXPECT_EQ(scan(), "");
    const auto first = listing(bus.found());
    EXPECT_EQ(first.size(), 2u);
    // A rescan gives the same two lines and not four; the 0x777 card on OX952 is a placeholder
    // each time.
    EXPECT_EQ(scan(), "");
    EXPECT_EQ(listing(bus.found()), first);
    // The OX9162 provider also keeps a single device after the rescan.
    EXPECT_EQ(bus.ox9162_provider().found().size(), 1u);
}

TEST_F(PciScan, a_kept_copy_follows_its_card_to_its_new_index) {
    load_fixture(R"(
cards:
  - {bridge: ox9162, device_id: 0x101, bus: 1, slot: 1, model: register-file}
  - {bridge: ox9162, device_id: 0x145, bus: 1, slot: 2, model: register-file}
)");
    EXPECT_EQ(scan(), "");
    // The clones are taken before the removal: two of the slot-2 card, at index 1, and one of the
    // slot-1 card, at index 0.
    const auto kept = bus.found()[1]->clone();
    const auto stale = bus.found()[1]->clone();
    const auto other = bus.found()[0]->clone();
    // After the slot-1 card is removed, the slot-2 card is the bridge's only card, at index 0.
    ASSERT_EQ(zk_sim_remove_device("ox9162:1:1"), ZK_SIM_OK) << zk_sim_refusal();
    EXPECT_EQ(scan(), "");
    ASSERT_EQ(bus.found().size(), 1u);
    GenericDevice& found = *bus.found()[0];

    // The found device has kept's identity, so kept takes its index 0.
    kept->follow_found_device(found);
    // other names the removed card. Its index is 0 only because it was 0 already.
    other->follow_found_device(found); // another identity: stays where it was
    EXPECT_EQ(static_cast<PciDevice&>(*kept).card_index, 0);
    EXPECT_EQ(static_cast<PciDevice&>(*other).card_index, 0);
    // stale was not told to follow, so it still points at index 1, where no card remains.
    EXPECT_EQ(error_of([&] { stale->open(); }), std::make_pair(52, std::string("OX9162_Open: no card at index 1")));
    kept->open();
    // The marker on the slot-2 card shows that kept opened the card it follows.
    EXPECT_EQ(cell("ox9162:1:2", ZK_CARD_WINDOW_REGISTERS, TestOx9162Card::marker_register),
              TestOx9162Card::marker_value);
    kept->close();
}

TEST_F(PciScan, an_open_device_keeps_its_card_index) {
    load_fixture("cards: [{bridge: ox9162, device_id: 0x101, bus: 1, slot: 1, model: register-file}]");
    EXPECT_EQ(scan(), "");
    const auto open = bus.found()[0]->clone();
    const auto elsewhere = bus.found()[0]->clone();
    // elsewhere has the same identity but is given index 5.
    static_cast<PciDevice&>(*elsewhere).card_index = 5;
    open->open();
    // A device that is open ignores follow_found_device, so its index stays 0.
    open->follow_found_device(*elsewhere);
    EXPECT_EQ(static_cast<PciDevice&>(*open).card_index, 0);
    open->close();
}

TEST_F(PciScan, a_placeholder_refuses_every_operation) {
    load_fixture("cards: [{bridge: ox952, device_id: 0x999, bus: 3, slot: 12, model: register-file}]");
    EXPECT_EQ(scan(), "");
    ASSERT_EQ(bus.found().size(), 1u);
    // A clone of the placeholder is itself a placeholder, so the checks below cover copies as
    // well.
    const auto placeholder = bus.found()[0]->clone();
    EXPECT_STREQ(placeholder->type_name(), "PCI-dev-unknown");
    EXPECT_EQ(placeholder->readable_unique_identifier, "VID:7D3E DID:0999 bus:3 slot:12");
    ASSERT_EQ(placeholder->info.count(9001), 1u); // the bus it is filed under
    EXPECT_EQ(placeholder->info.at(9001).alnum, "PCI");
    int value = 0;
    // Opening, reading and writing a placeholder are each refused with error 3.
    EXPECT_EQ(error_of([&] { placeholder->open(); }).first, 3);
    EXPECT_EQ(error_of([&] { placeholder->read_register(0, &value); }).first, 3);
    EXPECT_EQ(error_of([&] { placeholder->write_register(0, 1); }).first, 3);
    EXPECT_FALSE(placeholder->is_available());
    EXPECT_FALSE(placeholder->opened);
    // Closing a placeholder is allowed and calls neither OX952 export.
    placeholder->close();
    EXPECT_EQ(calls("OX952_Open") + calls("OX952_Close"), 0u);
}

// A model whose identification throws something other than an Error.
class BrokenCard : public TestOx9162Card {
public:
    // Counts destructions, so the test can see the device was freed exactly once.
    ~BrokenCard() override { ++deleted; }
    // Overridden so that a copy remains a BrokenCard.
    std::unique_ptr<GenericDevice> clone() const override { return std::make_unique<BrokenCard>(*this); }
    // Throws an exception that is not an Error, so the scan does not catch it as one.
    void identify() override { throw std::runtime_error("broken"); }
    static inline int deleted = 0;
};

TEST_F(PciScan, an_exception_other_than_an_error_passes_through_and_the_device_is_deleted) {
    // A local table whose only row maps 0x101 to BrokenCard; the zero row ends it.
    const PciCardRow table[] = {{0x7D3E, 0x101, make_device<BrokenCard>}, {0, 0, nullptr}};
    load_fixture("cards: [{bridge: ox9162, device_id: 0x101, bus: 1, slot: 1, model: register-file}]");
    MswPciOx9162Provider provider(table);
    // The counter is static and shared with every other case, so it is reset here.
    BrokenCard::deleted = 0;
    // The runtime_error leaves scan unchanged. Before it does, the half-made device is deleted
    // once and nothing is kept in found.
    EXPECT_THROW(provider.scan(), std::runtime_error);
    EXPECT_EQ(BrokenCard::deleted, 1);
    EXPECT_TRUE(provider.found().empty());
}

// --- The bus with the library's own card table ---------------------------------

TEST_F(PciScan, the_bus_is_pci_with_one_placeholder_type_and_each_known_id_on_one_bridge) {
    // The default constructor uses the library's own pci_card_table.
    PciBus library_bus;
    EXPECT_STREQ(library_bus.name(), "PCI");
    ASSERT_EQ(library_bus.unknown_types().size(), 1u);
    EXPECT_STREQ(library_bus.unknown_types()[0]->type_name(), "PCI-dev-unknown");
    EXPECT_FALSE(library_bus.unknown_types()[0]->is_usable_type());
    // Every row's id is served by exactly one bridge.
    size_t rows = 0;
    // Rows are counted up to the row whose vendor_id is 0.
    for (const PciCardRow* row = pci_card_table; row->vendor_id != 0; ++row, ++rows)
        EXPECT_NE(ox9162_binding.serves(row->device_id), ox952_binding.serves(row->device_id)) << row->device_id;
    // The bus has one type per row of the table.
    EXPECT_EQ(library_bus.types().size(), rows);
}

TEST_F(PciScan, a_known_id_without_a_row_is_a_placeholder_without_a_problem) {
    load_fixture(R"(
cards:
  - {bridge: ox9162, device_id: 0x150, bus: 1, slot: 1, model: register-file}
  - {bridge: ox952, device_id: 0x244, bus: 2, slot: 1, model: register-file}
)");
    PciBus library_bus;
    EXPECT_FALSE(library_bus.scan().has_value());
    for (GenericDevice* device : library_bus.found()) {
        // A placeholder is recognised by its PciUnknown type. Every other device must be a usable
        // type built from a row.
        if (dynamic_cast<PciUnknown*>(device)) {
            EXPECT_EQ(device->problem_text, "");
        } else {
            EXPECT_TRUE(device->is_usable_type()) << device->type_name(); // a family's row
        }
    }
    // Both cards are listed, whichever kind each one turned out to be.
    EXPECT_EQ(library_bus.found().size(), 2u);
    // This bus is not the fixture's bus, so TearDown would not close its devices.
    library_bus.close_all();
}

} // namespace
