// Buses and providers, with small fake providers and devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/configuration.h"
#include "core/generic_bus.h"
#include "core/lyn36_library.h"
#include "core/shared_library.h"
#include "devices/families.h"
#include "devices/pci/card_access_binding.h"
#include "devices/pci/pci_card_table.h"
#include "devices/usb/usb_model_table.h"

namespace {

using Journal = std::vector<std::string>;

// A device that writes its closes and its deletion into a journal.
class JournalDevice : public GenericDevice {
public:
    // Holds a reference to the journal, so the journal must outlive the device and every clone of
    // it; close_fails makes close throw after it has written its entry.
    JournalDevice(std::string name, Journal& journal, bool close_fails = false)
        : name_(std::move(name)), journal_(journal), close_fails_(close_fails) {}
    // Writes whether the device was still marked opened when deleted, which lets the tests tell
    // whether close_all cleared the flag before destroying the device.
    ~JournalDevice() override { journal_.push_back("delete " + name_ + (opened ? " open" : " closed")); }

    // The clone writes into the same journal and keeps the same close failure, so its entries mix
    // with the original's.
    std::unique_ptr<GenericDevice> clone() const override {
        return std::make_unique<JournalDevice>(name_, journal_, close_fails_);
    }
    const char* type_name() const override { return "JOURNAL"; }
    // identities() later reads unique_identifier, so the bus's found list can be compared by these
    // names.
    void identify() override { unique_identifier = name_; }
    // The entry is written before the throw, so a failing close still shows in the journal; when
    // it throws, GenericDevice::close is never reached.
    void close() override {
        journal_.push_back("close " + name_);
        if (close_fails_) throw Error(53);
        GenericDevice::close();
    }

private:
    std::string name_;
    Journal& journal_;
    bool close_fails_;
};

// Tells a FakeProvider what scan produces: devices named prefix plus index, then optionally an
// Error. For example, {"A", 1, 155} finds A0 and then throws code 155.
struct ProviderScript {
    ProviderScript(std::string prefix, int devices = 0, std::optional<int> error_after = std::nullopt,
                   std::vector<std::string> failing_closes = {})
        : prefix(std::move(prefix)), devices(devices), error_after(error_after),
          failing_closes(std::move(failing_closes)) {}
    std::string prefix;
    int devices;
    std::optional<int> error_after; // code of the Error thrown after the devices
    // Device names, as built by scan, whose close throws.
    std::vector<std::string> failing_closes;
};

class FakeProvider : public DevicesProvider {
public:
    // The models become the provider's factories; without a library, missing_drivers reports
    // nothing.
    FakeProvider(ProviderScript script, Journal& journal, const SharedLibrary* library = nullptr,
                 std::deque<DeviceFactory> models = {})
        : script_(std::move(script)), journal_(journal), library_(library) {
        factories = std::move(models);
    }

    // Only the optional library can be reported, so the list holds at most one name.
    std::deque<std::string> missing_drivers() override {
        std::deque<std::string> names;
        if (library_) add_if_missing(names, *library_);
        return names;
    }

    // Devices are pushed into found_devices before the Error is thrown, so whatever was found
    // before the failure stays listed.
    void scan() override {
        for (int i = 0; i < script_.devices; ++i) {
            const std::string name = script_.prefix + std::to_string(i);
            // A name is matched against failing_closes by exact text, e.g. "A1" for prefix "A" and
            // index 1.
            const bool fails = std::count(script_.failing_closes.begin(), script_.failing_closes.end(), name) > 0;
            auto device = std::make_unique<JournalDevice>(name, journal_, fails);
            device->identify();
            found_devices.push_back(std::move(device));
        }
        if (script_.error_after) throw Error(*script_.error_after, "%s", "FAKE_CardsInSystem");
    }

private:
    ProviderScript script_;
    Journal& journal_;
    const SharedLibrary* library_;
};

// The bus only stores the provider pointers, so the providers must outlive it; FakeBus{} has no
// providers at all.
class FakeBus : public GenericBus {
public:
    explicit FakeBus(std::initializer_list<DevicesProvider*> list) { providers.assign(list); }
    const char* name() const override { return "FAKE"; }
};

// Keeps the order in which the bus lists its devices, so the tests also check that providers are
// visited in turn.
std::vector<std::string> identities(const GenericBus& bus) {
    std::vector<std::string> names;
    for (const GenericDevice* device : bus.found()) names.push_back(device->unique_identifier);
    return names;
}

// A finds A0 and then throws 155; the test expects scan to return that error instead of throwing,
// after B has still been scanned, giving A0, B0, B1.
TEST(GenericBus, a_failing_provider_hides_no_other_hardware) {
    Journal journal;
    FakeProvider a({"A", 1, 155}, journal), b({"B", 2}, journal);
    FakeBus bus{&a, &b};
    const std::optional<Error> error = bus.scan();
    EXPECT_EQ(identities(bus), (std::vector<std::string>{"A0", "B0", "B1"}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 155);
    EXPECT_STREQ(error->what(), "FAKE_CardsInSystem");
    bus.close_all();
}

// Both providers fail, A with 155 and B with 52; only A's code is expected, and B0, found before
// B's error, is still listed.
TEST(GenericBus, the_first_error_is_the_one_kept) {
    Journal journal;
    FakeProvider a({"A", 0, 155}, journal), b({"B", 1, 52}, journal);
    FakeBus bus{&a, &b};
    const std::optional<Error> error = bus.scan();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 155);
    EXPECT_EQ(identities(bus), std::vector<std::string>{"B0"});
    bus.close_all();
    EXPECT_FALSE(FakeBus{}.scan()) << "no provider, no error";
}

// Running close_all before each scan must leave three devices each round, not three more, both on
// the bus and in provider a.
TEST(GenericBus, close_all_then_scan_lists_each_device_once) {
    Journal journal;
    FakeProvider a({"A", 2}, journal), b({"B", 1}, journal);
    FakeBus bus{&a, &b};
    for (int round = 0; round < 2; ++round) {
        bus.close_all();
        EXPECT_FALSE(bus.scan());
        EXPECT_EQ(identities(bus), (std::vector<std::string>{"A0", "A1", "B0"})) << round;
        EXPECT_EQ(a.found().size(), 2u);
    }
    bus.close_all();
    EXPECT_TRUE(bus.found().empty());
    EXPECT_TRUE(a.found().empty());
}

// A1's close throws, yet close_all must not throw. The first three entries must be the closes in
// order, so every close runs before any deletion. Deletion order is not fixed, so those entries
// are sorted before comparing.
TEST(DevicesProvider, close_all_closes_every_device_before_deleting_even_when_one_fails) {
    Journal journal;
    FakeProvider provider({"A", 3, std::nullopt, {"A1"}}, journal);
    provider.scan();
    for (const auto& device : provider.found()) device->opened = true;
    EXPECT_NO_THROW(provider.close_all());
    EXPECT_TRUE(provider.found().empty());
    const Journal closes(journal.begin(), journal.begin() + 3);
    EXPECT_EQ(closes, (Journal{"close A0", "close A1", "close A2"}));
    Journal deletions(journal.begin() + 3, journal.end());
    std::sort(deletions.begin(), deletions.end());
    EXPECT_EQ(deletions, (Journal{"delete A0 closed", "delete A1 closed", "delete A2 closed"}))
        << "the failing close still marks its device closed";
}

// Leaving the scope destroys the provider; the expected journal is two closes followed by two
// deletions that both report closed, though A0's close throws.
TEST(DevicesProvider, destruction_closes_the_found_devices_first) {
    Journal journal;
    {
        FakeProvider provider({"A", 2, std::nullopt, {"A0"}}, journal);
        provider.scan();
        for (const auto& device : provider.found()) device->opened = true;
    }
    ASSERT_EQ(journal.size(), 4u);
    EXPECT_EQ(Journal(journal.begin(), journal.begin() + 2), (Journal{"close A0", "close A1"}));
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "delete A0 closed"), 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "delete A1 closed"), 1);
}

// These factories are never called; only their addresses are compared as DeviceFactory values.
std::unique_ptr<GenericDevice> make_first() { return nullptr; }
std::unique_ptr<GenericDevice> make_second() { return nullptr; }
std::unique_ptr<GenericDevice> make_third() { return nullptr; }

TEST(GenericBus, types_and_missing_drivers_follow_the_provider_order) {
    Journal journal;
    // Neither library is loaded, so the bus is expected to report both names, in provider order.
    SharedLibrary first_library("zorek_ox9162"), second_library("zorek_ox952"); // never loaded
    FakeProvider a({"A"}, journal, &first_library, {make_first, make_second});
    FakeProvider b({"B"}, journal, &second_library, {make_third});
    FakeBus bus{&a, &b};
    EXPECT_EQ(bus.types(), (std::deque<DeviceFactory>{make_first, make_second, make_third}));
    EXPECT_EQ(bus.missing_drivers(), (std::deque<std::string>{"zorek_ox9162", "zorek_ox952"}));
    FakeProvider plain({"C"}, journal);
    EXPECT_TRUE(plain.missing_drivers().empty()) << "the base misses nothing";
}

// --- The library's types: listed from the bus tables, built when asked for ---

std::atomic<int> built_models{0};
// The order here is not alphabetical, while the library is expected to list TYPE-A, TYPE-B,
// TYPE-C; factory index 1 builds TYPE-A.
constexpr const char* counted_names[] = {"TYPE-C", "TYPE-A", "TYPE-B"};

// A model whose constructions the tests count.
template <int index>
class CountedModel : public GenericDevice {
public:
    // Only this constructor counts; the defaulted copy constructor used by clone leaves
    // built_models unchanged.
    CountedModel() { ++built_models; }
    CountedModel(const CountedModel&) = default;
    std::unique_ptr<GenericDevice> clone() const override { return std::make_unique<CountedModel>(*this); }
    const char* type_name() const override { return counted_names[index]; }
    void identify() override {}
};

template <int index>
std::unique_ptr<GenericDevice> make_counted() {
    return std::make_unique<CountedModel<index>>();
}

// Same order as counted_names, so index i of one matches index i of the other, which type_name_of
// relies on.
constexpr DeviceFactory counted_factories[] = {make_counted<0>, make_counted<1>, make_counted<2>};

// A bus whose table names its models, as the real buses' descriptors do.
class TableBus : public GenericBus {
public:
    explicit TableBus(DevicesProvider& provider) { providers = {&provider}; }
    const char* name() const override { return "TABLE"; }
    // Names a factory's type from the table without building a device, which keeps known_type_name
    // from constructing prototypes; an unknown factory gives nullptr.
    const char* type_name_of(DeviceFactory factory) const override {
        for (size_t i = 0; i < std::size(counted_factories); ++i)
            if (factory == counted_factories[i]) return counted_names[i];
        return nullptr;
    }
};

class LibraryTypes : public ::testing::Test {
protected:
    // built_models is a global shared by every test, so it is reset before each one.
    void SetUp() override { built_models = 0; }
    // The library is built on first use, so each test decides when construction happens, after
    // SetUp has reset the counter.
    Lyn36Library& library() {
        if (!library_) {
            OwnedBuses buses;
            buses.push_back(std::make_unique<TableBus>(provider));
            library_ = std::make_unique<Lyn36Library>(&configuration, std::move(buses));
        }
        return *library_;
    }

    Journal journal;
    // Members are destroyed in reverse order: library_, whose TableBus points at provider, goes
    // first, and provider, which references journal, goes before journal.
    FakeProvider provider{{"T"}, journal, nullptr, {counted_factories[0], counted_factories[1], counted_factories[2]}};
    Configuration configuration{nullptr};
    std::unique_ptr<Lyn36Library> library_;
};

// Trace: listing three names builds nothing; known_type(1) builds TYPE-B (count 1); find_type
// returns that same object; an unknown name builds nothing; TYPE-C is built on first request
// (count 2).
TEST_F(LibraryTypes, the_list_comes_from_the_tables_and_a_prototype_is_built_when_first_asked_for) {
    ASSERT_EQ(library().known_type_count(), 3);
    EXPECT_EQ(library().known_type_name(0), "TYPE-A");
    EXPECT_EQ(library().known_type_name(1), "TYPE-B");
    EXPECT_EQ(library().known_type_name(2), "TYPE-C");
    EXPECT_EQ(built_models, 0) << "neither the library nor its list builds a prototype";

    GenericDevice& second = library().known_type(1);
    EXPECT_STREQ(second.type_name(), "TYPE-B");
    EXPECT_EQ(built_models, 1);
    EXPECT_EQ(library().find_type("TYPE-B"), &second) << "one prototype per type";
    EXPECT_EQ(library().find_type("TYPE-D"), nullptr);
    EXPECT_EQ(built_models, 1);
    ASSERT_NE(library().find_type("TYPE-C"), nullptr);
    EXPECT_EQ(built_models, 2);
}

// Thread t starts at index t % 3, so threads ask for different types first and race on each of the
// three; the test expects three distinct addresses and exactly three constructions.
TEST_F(LibraryTypes, threads_asking_at_once_share_one_prototype_of_each_type) {
    constexpr int thread_count = 6;
    std::vector<std::vector<const GenericDevice*>> seen(thread_count);
    Lyn36Library& shared = library();
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < shared.known_type_count(); ++i) {
                const int index = (i + t) % 3;
                seen[t].push_back(&shared.known_type(index));
                seen[t].push_back(shared.find_type(shared.known_type_name(index)));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<const GenericDevice*> prototypes;
    for (const auto& list : seen) prototypes.insert(list.begin(), list.end());
    EXPECT_EQ(prototypes.size(), 3u);
    EXPECT_EQ(built_models, 3);
}

// --- The family table and the tables read from it ---

TEST(FamilyTable, every_row_builds_a_model_of_its_name_panel_and_prefix) {
    // Each row's factory is called once, and the device must report the row's name, panel and
    // factory; PCI rows, and only they, name a bridge; no type name may appear twice across
    // families.
    std::set<std::string> names;
    for (const FamilyDescriptor* family : device_families) {
        for (const ModelRow& row : family->models) {
            const auto device = row.factory();
            EXPECT_STREQ(device->type_name(), row.type_name);
            EXPECT_STREQ(device->parameters_panel(), row.panel) << row.type_name;
            EXPECT_EQ(device->model_factory(), row.factory) << row.type_name;
            EXPECT_TRUE(std::string_view(row.type_name).starts_with(family->subdriver_prefix)) << row.type_name;
            EXPECT_EQ((family->bus == FamilyBus::pci), (row.bridge != CardBridge::none)) << row.type_name;
            EXPECT_TRUE(names.insert(row.type_name).second) << "named twice: " << row.type_name;
        }
    }
}

// The PCI rows of all families, taken in table order, must match pci_card_table row by row,
// followed by one end row with vendor_id 0 and no factory. Each card must be served by exactly the
// binding of its bridge, and the zero-terminated id lists must hold the same device ids in the
// same order.
TEST(FamilyTable, the_card_table_and_bridge_ids_hold_the_pci_rows_in_table_order) {
    std::vector<const ModelRow*> cards;
    for (const FamilyDescriptor* family : device_families)
        if (family->bus == FamilyBus::pci)
            for (const ModelRow& row : family->models) cards.push_back(&row);
    ASSERT_FALSE(cards.empty());
    const PciCardRow* table_row = pci_card_table;
    std::vector<zk_u32> behind_ox9162, behind_ox952;
    for (const ModelRow* card : cards) {
        // The table has no row count, so a zero vendor_id before all cards are matched means the
        // table is too short.
        ASSERT_NE(table_row->vendor_id, 0u) << "the table ends before " << card->type_name;
        EXPECT_EQ(table_row->vendor_id, card->vendor_id);
        EXPECT_EQ(table_row->device_id, card->device_id);
        EXPECT_EQ(table_row->factory, card->factory);
        ++table_row;
        EXPECT_EQ(ox9162_binding.serves(card->device_id), card->bridge == CardBridge::ox9162) << card->type_name;
        EXPECT_EQ(ox952_binding.serves(card->device_id), card->bridge == CardBridge::ox952) << card->type_name;
        (card->bridge == CardBridge::ox9162 ? behind_ox9162 : behind_ox952).push_back(card->device_id);
    }
    EXPECT_EQ(table_row->vendor_id, 0u) << "one end row after the families' rows";
    EXPECT_EQ(table_row->factory, nullptr);
    // Collects a list of ids up to, and not including, its terminating 0.
    const auto listed = [](const zk_u32* ids) {
        std::vector<zk_u32> list;
        for (const zk_u32* id = ids; *id != 0; ++id) list.push_back(*id);
        return list;
    };
    EXPECT_EQ(listed(ox9162_device_ids), behind_ox9162);
    EXPECT_EQ(listed(ox952_device_ids), behind_ox952);
}

// The USB rows must match usb_model_table in order, including their interface keys, and the table
// must end with one row whose factory is null.
TEST(FamilyTable, the_module_table_holds_the_usb_rows_in_table_order) {
    const UsbModelRow* table_row = usb_model_table;
    for (const FamilyDescriptor* family : device_families) {
        if (family->bus != FamilyBus::usb) continue;
        for (const ModelRow& row : family->models) {
            ASSERT_NE(table_row->factory, nullptr) << "the table ends before " << row.type_name;
            EXPECT_EQ(table_row->vendor, row.vendor_id);
            EXPECT_EQ(table_row->product, row.device_id);
            EXPECT_EQ(table_row->factory, row.factory);
            EXPECT_TRUE(std::ranges::equal(table_row->interface_keys, row.interface_keys)) << row.type_name;
            // is_maker_usb_id takes ints, so the unsigned ids are converted before the call.
            EXPECT_TRUE(is_maker_usb_id(static_cast<int>(row.vendor_id), static_cast<int>(row.device_id)));
            ++table_row;
        }
    }
    EXPECT_EQ(table_row->factory, nullptr) << "one end row after the families' rows";
}

} // namespace
