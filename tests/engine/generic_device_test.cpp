#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/generic_device.h"
#include "core/translations.h"
#include "support/block_recorder.h"
#include "support/error_code.h"
#include "support/fake_device.h"

namespace {

// Id of the parameter that ignore_nonexistent_ports reads. When it is off, clamp_port_range
// refuses a range outside the available ports; when it is on, the range is trimmed.
constexpr zk_u32 ignore_ports = 280;

// A family with tables of its own, registered after the base ones.
class TableDevice : public FakeDevice {
public:
    // The flags become the reported type. Per the cases, 1 is number only, 2 text only and 3 both,
    // so 2001 reads as type 3 and 1301 as type 1.
    static constexpr DescriptorRow info_table[] = {
        {2001, 100000.0, "100000 Hz", parameter_has_number | parameter_has_text},
        {1301, 4.0, "", parameter_has_number},
        {19001, 0.0, "bus", parameter_has_text}, // replaces the base label
        {9001, 0.0, "PCI", parameter_has_text},
        descriptor_end,
    };
    // Adds parameter 70 with the value 10.0 alongside base parameters such as 280.
    static constexpr DescriptorRow parameter_table[] = {{70, 10.0, "", parameter_has_number}, descriptor_end};

    // These tables are registered after the base ones, so a row with a base id, such as 19001,
    // replaces the base row.
    TableDevice() {
        register_info(info_table);
        register_parameters(parameter_table);
    }
};

// --- information query ---

struct InfoCase {
    const char* name;
    int id;
    bool give_num, give_text;
    // The error code and the message come from two separate calls with the same arguments.
    int expected_error;
    const char* expected_message;
    int expected_type;
    // A -1 or -1.0 expected here means get_info left the output as the test set it.
    double expected_num;
    // "#" is what the buffer starts with, so expecting it means no text was written.
    const char* expected_text;
};

// An unknown id is no error but zeroes the type and number and empties the text. Asking for a
// number without a place for it fails with 10 and writes nothing, while a missing text output is
// allowed.
const InfoCase info_cases[] = {
    {"unknown id clears the outputs", 4242, true, true, 0, "", 0, 0.0, ""},
    {"number and text", 2001, true, true, 0, "", 3, 100000.0, "100000 Hz"},
    {"number without its output", 2001, false, true, 10, "numerical_result", -1, -1.0, ""},
    {"text without its output is fine", 2001, true, false, 0, "", 3, 100000.0, "#"},
    {"derived row replaces the base label", 19001, true, true, 0, "", 2, 0.0, "bus"},
    {"base label stays on a derived type", 11301, true, true, 0, "", 2, 0.0, "DI - ports count"},
    {"number only", 1301, true, false, 0, "", 1, 4.0, "#"},
};

TEST(DeviceInfo, answers_by_the_type_bits) {
    TableDevice device;
    for (const InfoCase& c : info_cases) {
        SCOPED_TRACE(c.name);
        // The outputs are reset for each case, so each case sees only what its own calls wrote.
        double num = -1.0;
        char text[ZK_TEXT_SIZE] = "#";
        int type = -1;
        EXPECT_EQ(error_text_of([&] { device.get_info(c.id, c.give_num ? &num : nullptr, c.give_text ? text : nullptr, &type); }),
                  c.expected_message);
        EXPECT_EQ(error_code_of([&] { device.get_info(c.id, c.give_num ? &num : nullptr, c.give_text ? text : nullptr, &type); }),
                  c.expected_error);
        EXPECT_EQ(type, c.expected_type);
        EXPECT_EQ(num, c.expected_num);
        EXPECT_STREQ(text, c.expected_text);
    }
    // A missing type output fails with "type_of_result" even when neither a number nor a text is
    // asked for.
    EXPECT_EQ(error_text_of([&] { device.get_info(2001, nullptr, nullptr, nullptr); }), "type_of_result");
}

// Answers one label in Czech, and answers "long" with 150 'a' followed by one non-ASCII letter;
// every other text passes through unchanged.
class CzechLabels : public Translations {
public:
    const char* translate(const char* text) const override {
        if (std::strcmp(text, "DI - ports count") == 0) return "DI - počet portů";
        if (std::strcmp(text, "long") == 0) return long_text.c_str();
        return text;
    }
    std::string long_text = std::string(150, 'a') + "ě";
};

// Puts a catalog in place for one scope and restores the previous one on destruction, so a failing
// expectation leaves no catalog behind for later tests.
class CatalogScope {
public:
    explicit CatalogScope(Translations* catalog) : previous_(current_catalog.exchange(catalog)) {}
    ~CatalogScope() { current_catalog.store(previous_); }

private:
    Translations* previous_;
};

TEST(DeviceInfo, labels_are_translated_when_asked_and_handed_out_in_windows_1250) {
    TableDevice device;
    // Written straight into the info map so the label "long" reaches the translator.
    device.info[77] = {77, 0.0, "long", parameter_has_text};
    CzechLabels czech;
    CatalogScope scope(&czech);

    // One byte past ZK_TEXT_SIZE, so a write beyond the allowed size would show in
    // text[ZK_TEXT_SIZE].
    char text[ZK_TEXT_SIZE + 1];
    int type = 0;
    device.get_info(11301, nullptr, text, &type);
    // The e after the first escape is written as \x65 because a plain e would be read as part of
    // that hex escape.
    EXPECT_STREQ(text, "DI - po\xE8\x65t port\xF9");
    // Translation happens only on output and leaves the stored label as it was.
    EXPECT_EQ(device.info.at(11301).alnum, "DI - ports count"); // stored in English

    std::memset(text, '#', sizeof text);
    device.get_info(77, nullptr, text, &type);
    // The 151-character translation is cut to 99 characters followed by the terminator, and the
    // guard byte stays '#'.
    EXPECT_EQ(std::strlen(text), 99u);
    EXPECT_EQ(text[ZK_TEXT_SIZE], '#');
}

// --- parameters ---

TEST(DeviceParameters, derived_tables_add_to_the_base_ones) {
    TableDevice device;
    // Parameter 280 comes from the base table and 70 from TableDevice's, so both tables are in
    // force.
    EXPECT_TRUE(device.parameter_record(280).has_value());
    EXPECT_EQ(device.parameter_number(70), 10.0);
}

TEST(DeviceParameters, a_failed_set_keeps_the_value_and_an_undeclared_id_is_refused) {
    FakeDevice device;
    device.set_parameter(ignore_ports, 1.0, nullptr, parameter_has_number);
    // Flags 3 ask for a text while the text is null, so the set fails with 10 and the record keeps
    // 1.0 with flags 1.
    EXPECT_EQ(error_code_of([&] { device.set_parameter(ignore_ports, 5.0, nullptr, 3); }), 10);
    EXPECT_EQ(device.parameter_record(280), (Parameter{280, 1.0, "", 1}));
    // No table declares 281, so the set fails with 9 and creates no record.
    EXPECT_EQ(error_code_of([&] { device.set_parameter(281, 5.0, nullptr, 1); }), 9);
    EXPECT_FALSE(device.parameter_record(281).has_value());
}

// --- port ranges ---

struct ClampCase {
    zk_u32 first, count, available;
    int error_strict; // parameter 280 off; 0 = result_strict
    zk_u32 result_strict;
    zk_u32 result_ignoring; // parameter 280 on
};

// With 4 ports, first 2 and count 4 reach past port 3: strict mode fails with 5, while ignoring
// mode trims the range to 2 ports. An empty range also fails with 5, and a start of 0xFFFFFFFF
// must not wrap first plus count around to 1.
const ClampCase clamp_cases[] = {
    {0, 4, 4, 0, 4, 4},
    {3, 1, 4, 0, 1, 1},
    {2, 4, 4, 5, 0, 2},
    {5, 1, 4, 5, 0, 0},
    {0, 0, 4, 5, 0, 0},
    {4, 0, 4, 5, 0, 0},
    {0xFFFFFFFF, 2, 4, 5, 0, 0}, // would wrap to 1 in 32 bits
    {2, 0xFFFFFFFF, 4, 5, 0, 2},
    {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 5, 0, 0},
    {0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0xFFFFFFFF},
};

TEST(DevicePorts, clamp_port_range_under_both_values_of_parameter_280) {
    FakeDevice device;
    for (const ClampCase& c : clamp_cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.count << " " << c.available);
        device.set_parameter(ignore_ports, 0.0, nullptr, parameter_has_number);
        // 12345 is only a marker; the result is not compared when the call fails.
        zk_u32 result = 12345;
        EXPECT_EQ(error_code_of([&] { result = device.clamp_port_range(c.first, c.count, c.available); }),
                  c.error_strict);
        if (c.error_strict == 0) {
            EXPECT_EQ(result, c.result_strict);
        }

        // With 280 on, the same case must not fail, only trim.
        device.set_parameter(ignore_ports, 1.0, nullptr, parameter_has_number);
        EXPECT_EQ(device.clamp_port_range(c.first, c.count, c.available), c.result_ignoring);
    }
}

// --- open, close, load step ---

TEST(DeviceOpen, copies_parameter_280_from_the_alias_and_keeps_the_default_when_it_lacks_it) {
    FakeDevice device;
    ParameterMap alias;
    // The alias map holds 280 as on, and open copies it, so ignore_nonexistent_ports turns from
    // false to true.
    alias[280] = {280, 1.0, "", parameter_has_number};
    device.alias_parameters = &alias;
    EXPECT_FALSE(device.ignore_nonexistent_ports());
    device.open();
    EXPECT_TRUE(device.opened);
    EXPECT_TRUE(device.ignore_nonexistent_ports());
    device.close();

    FakeDevice other;
    // An alias map without 280 leaves the default record: 0.0, no text, flags 1.
    ParameterMap empty;
    other.alias_parameters = &empty;
    other.open();
    EXPECT_TRUE(other.opened);
    EXPECT_EQ(other.parameter_record(280), (Parameter{280, 0.0, "", 1}));
}

TEST(DeviceOpen, ignore_nonexistent_ports_reads_a_record_that_also_has_a_text) {
    FakeDevice device;
    // A value of 2.0 that also carries a text counts as on.
    device.set_parameter(ignore_ports, 2.0, "on", parameter_has_number | parameter_has_text);
    EXPECT_TRUE(device.ignore_nonexistent_ports());
}

class Placeholder : public FakeDevice {
public:
    bool is_usable_type() const override { return false; }
};

// A closed, usable device answers true and stays closed. Once opened, it answers false and stays
// open, and a type that is not usable answers false.
TEST(DeviceOpen, is_available_tries_only_a_closed_usable_device) {
    FakeDevice device;
    EXPECT_TRUE(device.is_available());
    EXPECT_FALSE(device.opened);
    device.open();
    EXPECT_FALSE(device.is_available());
    EXPECT_TRUE(device.opened);
    Placeholder placeholder;
    EXPECT_FALSE(placeholder.is_available());
}

TEST(DeviceOpen, close_of_an_acquiring_device_stops_everything) {
    BlockRecorder recorder(1);
    FakeDevice device;
    device.open();
    // A continuous script at a 100-microsecond pace keeps data flowing, so the close below happens
    // mid-acquisition with a data request active.
    device.script.continuous = true;
    device.script.pace = std::chrono::microseconds(100);
    device.configure_channel(0, 0, 0, 1);
    double frequency = 1000.0;
    device.set_sampling_frequency(&frequency);
    device.start_acquisition(acquisition_timed);
    device.start_data_request(BlockRecorder::callback, -1, 1, 7, &recorder);
    // Close alone must bring the mode to idle and end the body thread.
    device.close();
    EXPECT_FALSE(device.opened);
    EXPECT_EQ(device.current_acquisition_mode(), acquisition_idle);
    EXPECT_FALSE(device.body_running.load());
    device.close(); // a second close does nothing
}

// The original is left open and acquiring with two entries, so the clone must copy the identity
// and tables but none of the running state.
TEST(DeviceClone, a_clone_of_a_running_device_is_idle_and_closed_with_the_same_identity_and_values) {
    FakeDevice device;
    device.set_identity("usb1_04036001ABC", "sn:ABC", "ABC");
    device.open();
    device.set_parameter(ignore_ports, 1.0, nullptr, parameter_has_number);
    device.script.continuous = true;
    device.script.pace = std::chrono::microseconds(100);
    device.configure_channel(3, 1, 0, 2);
    device.configure_channel(4, 1, 1, 2);
    double frequency = 1000.0;
    device.set_sampling_frequency(&frequency);
    device.start_acquisition(acquisition_timed);

    const std::unique_ptr<GenericDevice> copy = device.clone();
    EXPECT_FALSE(copy->opened);
    EXPECT_EQ(copy->current_acquisition_mode(), acquisition_idle);
    // The copy reports -1.0 rather than the original's 1000.
    EXPECT_EQ(copy->current_sampling_frequency(), -1.0);
    // Starting the copy in hardware-only mode is refused with 103.
    EXPECT_EQ(error_code_of([&] { copy->start_acquisition(acquisition_hardware_only); }), 103);
    EXPECT_EQ(copy->unique_identifier, "usb1_04036001ABC");
    EXPECT_EQ(copy->readable_unique_identifier, "sn:ABC");
    EXPECT_EQ(copy->serial_number, "ABC");
    EXPECT_EQ(copy->parameter_map(), device.parameter_map());
    EXPECT_EQ(copy->info, device.info);
    // The alias map is not carried over to the copy.
    EXPECT_EQ(copy->alias_parameters, nullptr);
    EXPECT_FALSE(copy->has_other_identity(device));
    // Stops and closes the original, which is still acquiring.
    device.close();
}

// Each listed operation is one a family supplies; the base answers every one of them with error 3.
TEST(DeviceFeatures, the_base_refuses_what_a_family_must_provide) {
    FakeDevice device;
    zk_u32 values[4] = {};
    int status = 0, timed_out = 0;
    const std::function<void()> operations[] = {
        [&] { device.read_register(0, &status); },
        [&] { device.write_register(0, 0); },
        [&] { device.get_di(0, 1, values); },
        [&] { device.set_do(0, 1, values); },
        [&] { device.set_ao(0, 1, values); },
        [&] { device.single_acquisition(values, 1); },
        [&] { device.wait_for_irq(1, &status, &timed_out); },
        [&] { device.get_counter(values, 0, 1, 0); },
        [&] { device.save_counter_parameters(); },
        [&] { device.create_parameters_panel(); },
    };
    for (const auto& operation : operations) EXPECT_EQ(error_code_of(operation), 3);
}

} // namespace
