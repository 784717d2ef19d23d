// Configured devices as entries: handles, aliases, states, reloads, hardware.
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "api_fixture.h"

namespace {

using namespace std::chrono_literals;

class Entries : public ApiTest {
protected:
    // Lists the alias names by position after counting them with Zk_Get_Number_Of_Devices; that
    // count call is also what reloads the configuration in the tests below.
    std::vector<std::string> alias_list() {
        unsigned int count = 0;
        EXPECT_EQ(Zk_Get_Number_Of_Devices(&count), 0);
        std::vector<std::string> names;
        char name[ZK_TEXT_SIZE];
        for (unsigned int i = 0; i < count; ++i) {
            EXPECT_EQ(Zk_Get_DeviceName(name, static_cast<int>(i)), 0);
            names.push_back(name);
        }
        return names;
    }
    // One channel at 1 kHz into the buffer.
    void start_stream(unsigned int handle) {
        ASSERT_EQ(Zk_Config_Acquisition(handle, 0, 0, 0, 1), 0);
        double frequency = 1000, period = 0;
        ASSERT_EQ(Zk_Config_Timing_Acquisition(handle, &frequency, &period), 0);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    }
    // Item 2 of an alias is its state, answered as a number (result type 1): 1 found, 0 missing, 3
    // a placeholder type, 4 an unknown alias, as the tests below show.
    double state_of(const char* alias_name) {
        double number = -1;
        int type = 0;
        EXPECT_EQ(Zk_Get_Info_DeviceName(alias_name, 2, &number, nullptr, &type), 0);
        EXPECT_EQ(type, 1);
        return number;
    }
};

TEST_F(Entries, aliases_follow_entry_order_then_byte_order_and_unknown_types_drop_out) {
    write_configuration({
        {"FAKE", "fake_1", "S1", {alias("zeta"), alias("Alpha"), alias("beta")}},
        {"NOSUCH", "other", "S9", {alias("lost")}},
        {"FAKE", "fake_2", "S2", {alias("gamma")}},
    });
    // Within the first entry the names sort by bytes, so "Alpha" with its capital A precedes
    // "beta" and "zeta"; "gamma" from the third entry follows, and the NOSUCH entry with its alias
    // "lost" is gone.
    EXPECT_EQ(alias_list(), (std::vector<std::string>{"Alpha", "beta", "zeta", "gamma"}));
    ASSERT_EQ(context().library.device_entries().size(), 2u);
    // The two kept entries are numbered 0 and 1, with no gap left by the dropped one.
    EXPECT_EQ(context().library.device_entries()[0]->id, 0);
    EXPECT_EQ(context().library.device_entries()[1]->id, 1);
    char name[ZK_TEXT_SIZE];
    // Four aliases are listed, so position 4 and position -1 are both out of range: reason 5 of
    // export 13.
    EXPECT_EQ(Zk_Get_DeviceName(name, 4), 13005);
    EXPECT_EQ(Zk_Get_DeviceName(name, -1), 13005);
}

TEST_F(Entries, a_subdriver_numbers_its_handles_from_its_base) {
    write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}, {"FAKE", "fake_2", "S2", {alias("b")}}});
    hardware.present = {{"fake_1", "S1"}, {"fake_2", "S2"}};
    // Once library_slave(2000) has returned a slave, handles are 2000 plus the entry's position: a
    // is 2000 and b is 2001.
    ASSERT_NE(library_slave(2000), nullptr);
    EXPECT_EQ(open("a"), 2000u);
    EXPECT_EQ(open("b"), 2001u);
}

TEST_F(Entries, device_calls_report_the_entry_state) {
    write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}, {"FAKE", "fake_2", "S2", {alias("absent")}}});
    hardware.present = {{"fake_1", "S1"}};
    unsigned int handle = 0;
    zk_u32 values[1];
    // The hardware of absent is not present, so init answers reason 54, and its handle 1 (the
    // entry's position) answers 54 too.
    EXPECT_EQ(Zk_Init_Driver(&handle, "absent"), 23054);
    EXPECT_EQ(Zk_Get_DI(1, 0, values, 1), 15054);

    handle = open("a");
    // Without a sub-driver base, a handle is the entry's position, 0 for a.
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(Zk_Close_Driver(handle), 0);
    // A second close answers reason 50, closed, and a device call on the closed handle gives the
    // same reason.
    EXPECT_EQ(Zk_Close_Driver(handle), 1050);
    EXPECT_EQ(Zk_Get_DI(handle, 0, values, 1), 15050);
    // A closed, attached device opens again under the same handle.
    EXPECT_EQ(open("a"), handle);
    // Opening an open device reopens it; never "already opened".
    EXPECT_EQ(open("a"), handle);
}

TEST_F(Entries, a_device_never_opened_answers_54_until_its_hardware_is_found_and_50_after) {
    write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}});
    hardware.present = {{"fake_1", "S1"}};
    unsigned int count = 0;
    ASSERT_EQ(Zk_Get_Number_Of_Devices(&count), 0);
    zk_u32 values[1];
    // Reason 54 holds until something looks for the hardware; the state query does, and after it
    // the found but closed device answers 50.
    EXPECT_EQ(Zk_Get_DI(0, 0, values, 1), 15054) << "not looked for yet";
    EXPECT_EQ(Zk_Close_Driver(0), 1054);
    EXPECT_EQ(state_of("a"), 1.0);
    EXPECT_EQ(Zk_Get_DI(0, 0, values, 1), 15050) << "found by the state query";
    EXPECT_EQ(Zk_Close_Driver(0), 1050);
    ASSERT_EQ(Zk_Get_Number_Of_Devices(&count), 0);
    EXPECT_EQ(Zk_Get_DI(0, 0, values, 1), 15050) << "a reload of the same configuration keeps what was found";
    // Emptying the hardware and asking the state again marks the entry missing, so it answers 54
    // once more.
    hardware.present = {};
    EXPECT_EQ(state_of("a"), 0.0);
    EXPECT_EQ(Zk_Get_DI(0, 0, values, 1), 15054) << "found missing";
}

TEST_F(Entries, a_placeholder_type_stays_listed_but_cannot_be_opened) {
    write_configuration({{"USB-dev-unknown", "usb1_04030000X", "X", {alias("odd")}}, {"FAKE", "fake_1", "S1", {alias("a")}}});
    hardware.present = {{"fake_1", "S1"}};
    EXPECT_EQ(alias_list(), (std::vector<std::string>{"odd", "a"}));
    unsigned int handle = 0;
    // Unlike the unknown NOSUCH type, the placeholder keeps its entry. It is listed, its state is
    // 3, and its type is named as text (type 2). Only init refuses it, with reason 3, and a takes
    // handle 1 behind it.
    EXPECT_EQ(Zk_Init_Driver(&handle, "odd"), 23003);
    EXPECT_EQ(state_of("odd"), 3.0);
    char type_name[ZK_TEXT_SIZE] = "";
    int type = 0;
    EXPECT_EQ(Zk_Get_Info_DeviceName("odd", 1, nullptr, type_name, &type), 0) << "its type is named, not refused";
    EXPECT_STREQ(type_name, "USB-dev-unknown");
    EXPECT_EQ(type, 2);
    EXPECT_EQ(open("a"), 1u);
}

TEST_F(Entries, states_of_configured_aliases) {
    write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}, {"FAKE", "fake_2", "S2", {alias("absent")}}});
    hardware.present = {{"fake_1", "S1"}};
    unsigned int count = 0;
    ASSERT_EQ(Zk_Get_Number_Of_Devices(&count), 0);
    EXPECT_EQ(state_of("a"), 1.0);
    EXPECT_EQ(state_of("absent"), 0.0);
    // An alias with no entry at all answers state 4 rather than an error.
    EXPECT_EQ(state_of("nobody"), 4.0);
}

TEST_F(Entries, a_reload_leaves_an_acquiring_device_running) {
    hardware.script.continuous = true;
    // A 200 µs pace keeps samples coming, so the buffer can be seen to grow.
    hardware.script.pace = 200us;
    hardware.present = {{"fake_1", "S1"}, {"fake_2", "S2"}};
    write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}, {"FAKE", "fake_2", "S2", {alias("b")}}});
    const unsigned int a = open("a");
    start_stream(a);

    unsigned int count = 0;
    // The reload done by the count call must not stop a's acquisition, which the buffer growth
    // below checks.
    ASSERT_EQ(Zk_Get_Number_Of_Devices(&count), 0);
    const unsigned int b = open("b");
    EXPECT_NE(a, b);

    // Its buffer grows again, however long the machine takes (the limit only
    // ends the wait for an acquisition that stopped).
    int first = 0, later = 0;
    EXPECT_EQ(Zk_Get_Buffer_Status(a, &first), 0);
    const auto limit = std::chrono::steady_clock::now() + 60s;
    do {
        std::this_thread::sleep_for(1ms);
        ASSERT_EQ(Zk_Get_Buffer_Status(a, &later), 0);
    } while (later <= first && std::chrono::steady_clock::now() < limit);
    EXPECT_GT(later, first) << "the acquisition of the first device stopped";

    // Another writer moves the device to another position: the old device is closed.
    write_configuration({{"FAKE", "fake_2", "S2", {alias("b")}}, {"FAKE", "fake_1", "S1", {alias("a")}}});
    ASSERT_EQ(Zk_Get_Number_Of_Devices(&count), 0);
    // After the swap, both handles answer 10054, the reason a never-opened entry gives before its
    // hardware is found, not 50.
    EXPECT_EQ(Zk_Get_Buffer_Status(a, &later), 10054);
    EXPECT_EQ(Zk_Get_Buffer_Status(b, &later), 10054);
}

TEST_F(Entries, a_changed_identifier_closes_the_old_device) {
    hardware.present = {{"fake_1", "S1"}, {"fake_3", "S3"}};
    write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}});
    const unsigned int a = open("a");
    start_stream(a);
    // Same position with another unique identifier: the stream on handle a ends, and the handle
    // answers reason 54.
    write_configuration({{"FAKE", "fake_3", "S3", {alias("a")}}});
    unsigned int count = 0;
    ASSERT_EQ(Zk_Get_Number_Of_Devices(&count), 0);
    int samples = 0;
    EXPECT_EQ(Zk_Get_Buffer_Status(a, &samples), 10054);
}

TEST_F(Entries, destroying_the_library_while_it_acquires_stops_cleanly) {
    hardware.script.continuous = true;
    hardware.present = {{"fake_1", "S1"}};
    write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}});
    const unsigned int a = open("a");
    start_stream(a);
    // Kept weak, so the test holds no ownership that would keep the device alive past the context.
    const std::weak_ptr<GenericDevice> device = context().library.device_entries()[0]->instance;
    ASSERT_FALSE(device.expired());
    remove_library_context();
    // The device went with the library, its threads joined, and nothing answers for it.
    EXPECT_TRUE(device.expired());
    int samples = 0;
    // With no context left, calls answer reason 4, missing driver.
    EXPECT_EQ(Zk_Get_Buffer_Status(a, &samples), 10004);
}

TEST_F(Entries, a_failing_provider_is_reported_only_when_nothing_matched) {
    hardware.present = {{"fake_1", "S1"}};
    // a still opens because its hardware matched; only b, which matched nothing, gets the
    // provider's 155 as its reason, 23155.
    hardware.scan_failure = 155;
    write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}, {"FAKE", "fake_2", "S2", {alias("b")}}});
    EXPECT_EQ(open("a"), 0u);
    unsigned int handle = 0;
    EXPECT_EQ(Zk_Init_Driver(&handle, "b"), 23155);
}

TEST_F(Entries, long_configured_texts_come_out_cut_and_bounded) {
    // A two-byte character straddles byte 99 of the serial; a longer alias
    // name would not be listed at all.
    const std::string long_name = std::string(97, 'n') + "é";
    // The name is 97 bytes plus the two-byte é, 99 bytes, and comes back whole. The serial's cut
    // falls inside é, and the whole character is left out rather than half of it, giving 98 bytes
    // of s.
    const std::string long_serial = std::string(98, 's') + "ée";
    hardware.present = {{"fake_1", long_serial}};
    write_configuration({{"FAKE", "fake_1", long_serial, {alias(long_name)}}});
    unsigned int count = 0;
    ASSERT_EQ(Zk_Get_Number_Of_Devices(&count), 0);

    // Eight bytes past ZK_TEXT_SIZE are filled with '#' and must stay that way, which catches any
    // write beyond the text size the exports are given.
    char buffer[ZK_TEXT_SIZE + 8];
    auto guarded = [&](auto call) {
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(call(), 0);
        for (size_t i = ZK_TEXT_SIZE; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#') << "overrun at " << i;
        return std::string(buffer);
    };
    double number;
    int type;
    EXPECT_EQ(guarded([&] { return Zk_Get_DeviceName(buffer, 0); }), long_name);
    EXPECT_EQ(guarded([&] { return Zk_Get_Info_DeviceName(long_name.c_str(), 4, &number, buffer, &type); }),
              std::string(98, 's'));
    EXPECT_EQ(guarded([&] { return Zk_Get_Info_DeviceName(long_name.c_str(), 1, &number, buffer, &type); }), "FAKE");
    EXPECT_EQ(guarded([&] { return Zk_Get_DeviceType(buffer, 0); }), "FAKE");
    // Zk_Test's text is only checked to be non-empty and bounded.
    EXPECT_FALSE(guarded([&] { return Zk_Test(0, buffer); }).empty());
}

} // namespace
