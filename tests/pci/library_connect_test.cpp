// A configured card reached through the library object, whose kept device
// must follow its card when other cards go.
#include "core/configuration.h"
#include "core/lyn36_library.h"
#include "devices/buses.h"
#include "devices/pci/pci_cards_provider.h"
#include "pci_test_support.h"

namespace {

// Fixture with no members of its own: PciTest's SetUp loads both access libraries and empties the
// virtual hardware, and its TearDown fails the case if the virtual hardware counted a seam
// violation.
class LibraryConnect : public PciTest {};

// The configured identifier pci1_7D3E014500010002 is read the way the scan tests list it: vendor
// 7D3E, device id 0145, bus 0001, slot 0002. So the entry names the second card, which starts at
// card index 1.
TEST_F(LibraryConnect, a_kept_closed_device_opens_its_own_card_after_an_earlier_card_is_removed) {
    load_fixture(R"(
cards:
  - {bridge: ox9162, device_id: 0x101, bus: 1, slot: 1, model: register-file}
  - {bridge: ox9162, device_id: 0x145, bus: 1, slot: 2, model: register-file}
)");
    MswPciOx9162Provider provider(test_card_table);
    Configuration configuration(nullptr);
    auto configured = std::make_unique<ConfiguredDevice>();
    configured->device_type = "TEST-OX9162";
    configured->unique_identifier = "pci1_7D3E014500010002";
    // Indexing alone adds the alias "second", which is the name that find_entry_by_name looks up
    // two steps later.
    configured->aliases["second"];
    configuration.devices.push_back(std::move(configured));
    Lyn36Library library(&configuration, make_buses(), {&provider});
    library.rebuild_entries();
    ConfiguredDevice& entry = *library.find_entry_by_name("second");

    library.open_device(entry, "second");
    const GenericDevice* kept = entry.instance.get();
    EXPECT_EQ(static_cast<const PciDevice&>(*kept).card_index, 1);
    library.close_device(entry);

    // Removing the card in slot 1 leaves the slot-2 card as the bridge's only card, at index 0.
    // Zeroing its marker cell lets the check after the reopen prove that this open wrote it.
    ASSERT_EQ(zk_sim_remove_device("ox9162:1:1"), ZK_SIM_OK) << zk_sim_refusal();
    ASSERT_EQ(zk_sim_set("ox9162:1:2", "cell:0:128", 0), ZK_SIM_OK);
    EXPECT_TRUE(library.connect(entry));
    // connect must keep the same instance object and only move its card_index. Replacing the
    // instance would break this pointer comparison.
    ASSERT_EQ(entry.instance.get(), kept);
    EXPECT_EQ(static_cast<const PciDevice&>(*kept).card_index, 0);
    library.open_device(entry, "second");
    EXPECT_EQ(cell("ox9162:1:2", ZK_CARD_WINDOW_REGISTERS, TestOx9162Card::marker_register),
              TestOx9162Card::marker_value);
    library.close_device(entry);
}

} // namespace
