// Finding modules: grouping the D2XX interfaces, identifying each module by
// its model row or listing it as unknown, and the USB bus around the provider.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/ftdi_d2xx_provider_error.h"
#include "core/locales.h"
#include "core/translations.h"
#include "devices/usb/usb_bus.h"
#include "devices/usb/usb_model_table.h"
#include "devices/usb/usb_unknown.h"
#include "virtual_modules.h"

namespace {

// "<type> <keys> <main serial> <readable id> '<problem>'"
std::string describe(const GenericDevice& device) {
    // Every device found on this bus is taken to be a UsbDevice.
    const auto& module = static_cast<const UsbDevice&>(device);
    std::ostringstream text;
    text << device.type_name() << " [";
    // Joins the interface keys with commas, with no comma before the key that the map yields
    // first.
    for (const auto& [key, interface] : module.interfaces) text << (key == module.interfaces.begin()->first ? "" : ",") << key;
    text << "] " << device.serial_number << " " << device.readable_unique_identifier << " '" << device.problem_text
         << "'";
    return text.str();
}

struct GroupingCase {
    const char* what;
    // A fixture list of modules; found_with prefixes it with "modules: ".
    const char* modules; // fixture entries
    // The descriptions expected from describe, in the provider's order.
    std::vector<std::string> found;
};

// Interfaces group into a module by the serial after its key, so 930X1 and 931X1 form one module,
// even when the list interleaves them. A key such as 932 leaves the module unknown with a problem
// text. Serials without leading digits all have key 0, which tells single modules apart by their
// whole serial. 0x0403:0xC257 is a maker id without a row, so it is unknown with no problem text.
// 0xC258, or no ids at all, are not listed. The last case orders 0403:C250, then B3C0:91F0, then
// B3C0:91F1.
const GroupingCase grouping_cases[] = {
    {"two interfaces of one module",
     "[{model: loopback, vid: 0xB3C0, pid: 0x91F1, interfaces: [{serial: 930X1}, {serial: 931X1}]}]",
     {"TEST-PAIR [930,931] 930X1 sn:930X1 ''"}},
    {"two modules of one model",
     "[{model: loopback, vid: 0xB3C0, pid: 0x91F1, interfaces: [{serial: 930X1}, {serial: 931X1}]},"
     " {model: loopback, vid: 0xB3C0, pid: 0x91F1, interfaces: [{serial: 930X2}, {serial: 931X2}]}]",
     {"TEST-PAIR [930,931] 930X1 sn:930X1 ''", "TEST-PAIR [930,931] 930X2 sn:930X2 ''"}},
    {"modules of one model interleaved in the list",
     "[{model: loopback, vid: 0xB3C0, pid: 0x91F1, interfaces: [{serial: 930X2}, {serial: 931X1}]},"
     " {model: loopback, vid: 0xB3C0, pid: 0x91F1, interfaces: [{serial: 930X1}, {serial: 931X2}]}]",
     {"TEST-PAIR [930,931] 930X1 sn:930X1 ''", "TEST-PAIR [930,931] 930X2 sn:930X2 ''"}},
    {"a module lacking an interface of its model",
     "[{model: loopback, vid: 0xB3C0, pid: 0x91F1, interfaces: [{serial: 930X1}, {serial: 932X1}]}]",
     {"USB-dev-unknown [930,932] 930X1 VID:B3C0 PID:91F1 'missing or broken device part'"}},
    {"single modules are told apart by their whole serial",
     "[{model: loopback, vid: 0xB3C0, pid: 0x91F0, serial: AB12}, {model: loopback, vid: 0xB3C0, pid: 0x91F0, serial: AB13}]",
     {"TEST-SINGLE [0] AB12 sn:AB12 ''", "TEST-SINGLE [0] AB13 sn:AB13 ''"}},
    {"a short numeric serial is its own key",
     "[{model: loopback, vid: 0xB3C0, pid: 0x91F0, serial: '12'}]", {"TEST-SINGLE [12] 12 sn:12 ''"}},
    {"a maker id without a row is unknown",
     "[{model: loopback, vid: 0x0403, pid: 0xC257, serial: U1}]", {"USB-dev-unknown [0] U1 VID:0403 PID:C257 ''"}},
    {"other ids are ignored",
     "[{model: loopback, vid: 0x0403, pid: 0xC258, serial: U2}, {model: loopback, serial: U3}]", {}},
    {"a row's id of unknown type is unknown",
     "[{model: loopback, vid: 0xB3C0, pid: 0x91F0, type: 3, serial: AB14}]",
     {"USB-dev-unknown [0] AB14 VID:B3C0 PID:91F0 ''"}},
    {"groups come in ascending id order",
     "[{model: loopback, vid: 0xB3C0, pid: 0x91F1, interfaces: [{serial: 930X1}, {serial: 931X1}]},"
     " {model: loopback, vid: 0x0403, pid: 0xC250, serial: U4}, {model: loopback, vid: 0xB3C0, pid: 0x91F0, serial: AB1}]",
     {"USB-dev-unknown [0] U4 VID:0403 PID:C250 ''", "TEST-SINGLE [0] AB1 sn:AB1 ''",
      "TEST-PAIR [930,931] 930X1 sn:930X1 ''"}},
};

class Identification : public VirtualModules {
protected:
    // The modules a scan finds on a fixture of these modules, described.
    std::vector<std::string> found_with(const std::string& modules) {
        // Each call replaces the fixture, so the cases do not share modules.
        use_fixture("modules: " + modules);
        rescan();
        std::vector<std::string> found;
        // The provider's list after the scan, in its own order.
        for (const auto& device : provider().found()) found.push_back(describe(*device));
        return found;
    }
};

TEST_F(Identification, interfaces_are_grouped_into_modules_and_identified) {
    for (const GroupingCase& c : grouping_cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(found_with(c.modules), c.found);
    }
}

// The WENO-9322's row needs its control and its data interface.
TEST_F(Identification, a_weno9_module_is_known_only_with_both_its_interfaces) {
    const GroupingCase cases[] = {
        {"930 and 931", "[{model: loopback, vid: 0xB3C0, pid: 0x919F, interfaces: [{serial: 930X1}, {serial: 931X1}]}]",
         {"WENO-9322 [930,931] 930X1 sn:930X1 ''"}},
        {"930 and 932", "[{model: loopback, vid: 0xB3C0, pid: 0x919F, interfaces: [{serial: 930X1}, {serial: 932X1}]}]",
         {"USB-dev-unknown [930,932] 930X1 VID:B3C0 PID:919F 'missing or broken device part'"}},
    };
    // The product table in place of the test rows, so the WENO-9322 row applies.
    use_models(usb_model_table);
    for (const GroupingCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(found_with(c.modules), c.found);
    }
}

// OTHER has no maker ids and is not listed, yet it still takes D2XX index 0. 931Q7 is index 1 and
// 930Q7 is index 2. The main interface is 930 whatever its position.
TEST_F(Identification, the_main_interface_gives_the_module_its_identity_and_its_index) {
    use_fixture("modules: [{model: loopback, serial: OTHER},"
                " {model: loopback, vid: 0xB3C0, pid: 0x91F1, interfaces: [{serial: 931Q7}, {serial: 930Q7}]}]");
    rescan();
    ASSERT_EQ(provider().found().size(), 1u);
    const auto& module = static_cast<const UsbDevice&>(*provider().found().front());
    EXPECT_EQ(module.main_interface().serial, "930Q7");
    EXPECT_EQ(module.d2xx_index, 2) << "where the list had the main interface";
    EXPECT_EQ(module.interfaces.at(931).d2xx_index, 1);
    EXPECT_EQ(module.provider, &provider());
    EXPECT_EQ(std::make_pair(module.vid, module.pid), std::make_pair(0xB3C0, 0x91F1));
}

// The product table of a case: the test rows, or the test rows and one at
// 0x0403:0xC250, where the oldest family sits.
constexpr UsbModelRow models_with_c250[] = {
    {ftdi_vendor_id, 0xC250, create_test_single, {}},
    {0, 0, nullptr, {}},
};

TEST_F(Identification, a_serial_number_gives_the_unique_and_the_readable_identifier) {
    struct Case {
        const UsbModelRow* models;
        const char* type, *readable;
        // Known devices point back to the provider that found them; unknown ones hold none.
        const char* provider_of; // "this" or "none"
    } cases[] = {
        {models_with_c250, "TEST-SINGLE", "sn:ABC123", "this"},
        {test_models, "USB-dev-unknown", "VID:0403 PID:C250", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        use_fixture("modules: [{model: loopback, vid: 0x0403, pid: 0xC250, serial: ABC123}]");
        // The same module is identified once with a row for 0403:C250 and once without one.
        use_models(c.models);
        FtdiD2xxProvider& found_by = provider();
        rescan();
        ASSERT_EQ(found_by.found().size(), 1u);
        const auto& device = static_cast<const UsbDevice&>(*found_by.found().front());
        EXPECT_STREQ(device.type_name(), c.type);
        // The unique identifier is "usb1_" followed by vid, pid and serial, the same whether the
        // type is known or unknown.
        EXPECT_EQ(device.unique_identifier, "usb1_0403C250ABC123");
        // Only the readable id differs: sn:<serial> when a row matches, VID/PID otherwise.
        EXPECT_EQ(device.readable_unique_identifier, c.readable);
        EXPECT_EQ(device.serial_number, "ABC123");
        EXPECT_EQ(device.provider == &found_by ? "this" : "none", std::string(c.provider_of));
        double bus = 0;
        char text[ZK_TEXT_SIZE] = "";
        int type = 0;
        // Asked here for the bus as a number, a name and a type: 1, "USB" and 3.
        device.get_info(9001, &bus, text, &type);
        EXPECT_EQ(std::make_tuple(bus, std::string(text), type), std::make_tuple(1.0, std::string("USB"), 3));
    }
}

TEST_F(Identification, a_clone_keeps_the_interfaces_and_starts_closed) {
    use_fixture("modules: [{model: loopback, vid: 0xB3C0, pid: 0x91F0, serial: K1}]");
    rescan();
    // An opened copy of the device with serial K1 from the last scan.
    std::unique_ptr<UsbDevice> first = clone_of("K1");
    first->open();
    // clone returns the generic type; it is released and cast back to UsbDevice.
    std::unique_ptr<UsbDevice> second(static_cast<UsbDevice*>(first->clone().release()));
    EXPECT_FALSE(second->opened);
    EXPECT_EQ(second->interfaces.at(0).serial, "K1");
    EXPECT_EQ(second->provider, &provider());
    // The echo afterwards shows that this close left the first copy's interface open.
    second->close(); // closes nothing it did not open
    EXPECT_EQ(echo(first->main_interface(), {1, 2, 3}), (std::vector<uint8_t>{1, 2, 3}));
    first->close();
}

// Both ranges include their ends: C250 and C257, 9100 and 91FF. The vendor id must match exactly,
// so B3C1 and 0 are refused.
TEST(MakerIds, are_the_ftdi_range_c250_to_c257_and_the_makers_9100_to_91ff) {
    const struct {
        int vid, pid;
        bool maker;
    } cases[] = {
        {0x0403, 0xC250, true},  {0x0403, 0xC257, true},  {0x0403, 0xC24F, false}, {0x0403, 0xC258, false},
        {0x0403, 0x6001, false}, {0xB3C0, 0x9100, true},  {0xB3C0, 0x91FF, true},  {0xB3C0, 0x90FF, false},
        {0xB3C0, 0x9200, false}, {0xB3C1, 0x9150, false}, {0x0000, 0xC250, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_maker_usb_id(c.vid, c.pid), c.maker) << std::hex << c.vid << ":" << c.pid;
}

// Only the first three characters count: "9310" gives 931, "0042" gives 004, that is 4, and "1A2"
// gives 1. No leading digit, or an empty serial, gives 0.
TEST(InterfaceKeys, are_the_number_that_leads_the_first_three_characters) {
    const struct {
        const char* serial;
        int key;
    } cases[] = {{"930X7", 930}, {"9310", 931}, {"AB12", 0}, {"12", 12}, {"1A2", 1}, {"", 0}, {"0042", 4}};
    for (const auto& c : cases) EXPECT_EQ(interface_key(c.serial), c.key) << c.serial;
}

TEST(FtdiD2xxProviderErrors, name_the_function_and_status_in_the_current_language) {
    const FtdiD2xxProviderError english("FT_Open", 3);
    // Every D2XX error carries the library's code 902, whatever the status.
    EXPECT_EQ(english.code(), 902);
    EXPECT_STREQ(english.what(), "FTDI D2XX error func:FT_Open ft_status:3");
    // The status is printed as an unsigned number, so 4000000000 keeps its value.
    EXPECT_STREQ(FtdiD2xxProviderError("FT_Read", 4000000000u).what(),
                 "FTDI D2XX error func:FT_Read ft_status:4000000000");
    // The active catalog is saved, so activating Czech does not last beyond this test.
    Translations* before = current_catalog.load();
    {
        LocalesManager locales;
        locales.find("cs_CZ")->activate();
        EXPECT_STREQ(FtdiD2xxProviderError("FT_Write", 4).what(), "chyba FTDI D2XX func:FT_Write ft_status:4");
        // Restored inside the block, while the locales manager still exists, so the tests that
        // follow run in the earlier language.
        current_catalog.store(before);
    }
}

TEST(UsbBuses, hold_one_provider_and_the_unknown_type) {
    // An Ftd2xx that is never loaded stands for a machine without the D2XX library.
    Ftd2xx absent; // never loaded
    UsbBus bus(absent, test_models);
    EXPECT_STREQ(bus.name(), "USB");
    ASSERT_EQ(bus.unknown_types().size(), 1u);
    EXPECT_STREQ(bus.unknown_types().front()->type_name(), "USB-dev-unknown");
    EXPECT_FALSE(bus.unknown_types().front()->is_usable_type());
    EXPECT_EQ(bus.types(), (std::deque<DeviceFactory>{create_test_single, create_test_pair}));
    // The library that failed to load is reported as a missing driver.
    EXPECT_EQ(bus.missing_drivers(), std::deque<std::string>{"ftd2xx"});
    // Without the library, a scan holds no value and finds nothing.
    EXPECT_FALSE(bus.scan().has_value());
    EXPECT_TRUE(bus.found().empty());
}

TEST_F(Identification, the_bus_lists_what_its_provider_found) {
    use_fixture("modules: [{model: loopback, vid: 0xB3C0, pid: 0x91F0, serial: B1}, {model: loopback, vid: 0x0403, pid: 0xC251, serial: B2}]");
    UsbBus bus(ftd2xx_library(), test_models);
    EXPECT_TRUE(bus.missing_drivers().empty());
    // Closing when nothing has been found yet is accepted.
    bus.close_all();
    EXPECT_FALSE(bus.scan().has_value());
    ASSERT_EQ(bus.found().size(), 2u);
    // 0403:C251 lies in the maker range but has no test row, so it is unknown and comes first in
    // id order, before B3C0:91F0.
    EXPECT_EQ(bus.found()[0]->readable_unique_identifier, "VID:0403 PID:C251");
    EXPECT_EQ(bus.found()[1]->readable_unique_identifier, "sn:B1");
    // close_all also empties the list of found devices.
    bus.close_all();
    EXPECT_TRUE(bus.found().empty());
}

} // namespace
