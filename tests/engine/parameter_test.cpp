/*
 * Tests the parameter store, a map from id to a record with a number, a text and a type, where
 * type bit 1 marks the number as present and bit 2 the text. get_parameter and set_parameter
 * report failures as codes, which error_code_of reads back. check_parameter_number screens numbers
 * for each id, and register_rows fills maps from descriptor tables. emit_parameters and
 * read_parameters carry a map to and from a YAML sequence. Most tests start from sample_map, whose
 * four records cover every combination of the two bits.
 */
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "core/descriptor_table.h"
#include "core/error.h"
#include "core/information_items.h"
#include "core/parameter.h"
#include "support/error_code.h"
#include "zorek_lyn36.h"

namespace {

// Ids 0 to 3 hold no value, number only, text only, and both. Each id equals its record's type, so
// a case's expected type can be read off its id.
ParameterMap sample_map() {
    ParameterMap map;
    map[0] = {0, 0.0, "", 0};
    map[1] = {1, 2.5, "", parameter_has_number};
    map[2] = {2, 0.0, "two", parameter_has_text};
    map[3] = {3, 100000.0, "100000 Hz", parameter_has_number | parameter_has_text};
    return map;
}

// The outputs start with these sentinels, so a check that still sees one proves get_parameter
// never wrote that output.
constexpr double untouched_number = -7.0;
constexpr int untouched_type = -9;

// A false give_ flag passes nullptr for that output. expected_error is the code error_code_of must
// yield, and 0 means success.
struct GetCase {
    const char* name;
    int id;
    bool give_num, give_text, give_type;
    int expected_error;
    int expected_type;
    double expected_num; // untouched_number when the number must not be written
    const char* expected_text; // "#" when the text must not be written
};

// In these rows, 9 means the id is missing and 10 means the type output is null or an output the
// record's type bits need is null. On either error no output is written. A record of type 0 writes
// only its type, even when both other outputs are given.
const GetCase get_cases[] = {
    {"unknown id", 42, true, true, true, 9, untouched_type, untouched_number, "#"},
    {"null type", 1, true, true, false, 10, untouched_type, untouched_number, "#"},
    {"empty record writes only the type", 0, true, true, true, 0, 0, untouched_number, "#"},
    {"number only", 1, true, false, true, 0, 1, 2.5, "#"},
    {"number without its output", 1, false, true, true, 10, untouched_type, untouched_number, "#"},
    {"text only", 2, false, true, true, 0, 2, untouched_number, "two"},
    {"text without its output", 2, true, false, true, 10, untouched_type, untouched_number, "#"},
    {"both", 3, true, true, true, 0, 3, 100000.0, "100000 Hz"},
    {"both without the text output", 3, true, false, true, 10, untouched_type, untouched_number, "#"},
};

TEST(ParameterMapGet, follows_the_type_bits_and_leaves_other_outputs_alone) {
    const ParameterMap map = sample_map();
    for (const GetCase& c : get_cases) {
        SCOPED_TRACE(c.name);
        double num = untouched_number;
        // The text buffer starts as "#", so a written empty string can be told apart from a buffer
        // that was never touched.
        char text[ZK_TEXT_SIZE] = "#";
        int type = untouched_type;
        // The lambda lets error_code_of catch whatever get_parameter raises and turn it into a
        // comparable code.
        const int code = error_code_of([&] {
            get_parameter(map, c.id, c.give_num ? &num : nullptr, c.give_text ? text : nullptr,
                          c.give_type ? &type : nullptr);
        });
        EXPECT_EQ(code, c.expected_error);
        EXPECT_EQ(type, c.expected_type);
        EXPECT_EQ(num, c.expected_num);
        EXPECT_STREQ(text, c.expected_text);
    }
}

// The buffer is one byte longer than ZK_TEXT_SIZE and is prefilled with '#'. Its last byte shows
// whether anything was written past ZK_TEXT_SIZE, and the text must stop at 99 bytes plus the
// terminator.
TEST(ParameterMapGet, long_text_is_cut_to_the_caller_buffer_at_a_character_boundary) {
    ParameterMap map;
    map[5] = {5, 0.0, std::string(300, 'x'), parameter_has_text};
    // "é" is two bytes; starting at an odd offset puts one across byte 99.
    std::string accented = "a";
    while (accented.size() < 300) accented += "\xC3\xA9";
    // 'a' sits at byte 0 and the two-byte pairs start at odd offsets, so the 50th pair would need
    // bytes 99 and 100. It is dropped whole, leaving 1 + 49·2 = 99 bytes.
    map[6] = {6, 0.0, accented, parameter_has_text};

    char buffer[ZK_TEXT_SIZE + 1];
    int type = 0;
    std::memset(buffer, '#', sizeof buffer);
    get_parameter(map, 5, nullptr, buffer, &type);
    EXPECT_EQ(std::strlen(buffer), 99u);
    EXPECT_EQ(buffer[ZK_TEXT_SIZE], '#');

    std::memset(buffer, '#', sizeof buffer);
    get_parameter(map, 6, nullptr, buffer, &type);
    EXPECT_EQ(std::strlen(buffer), 99u); // 1 + 49 whole characters
    EXPECT_EQ(std::string(buffer), accented.substr(0, 99));
    EXPECT_EQ(buffer[ZK_TEXT_SIZE], '#');
    // The cut happens only in the caller's copy, and the record in the map is left at its full
    // length.
    EXPECT_EQ(map.at(6).alnum.size(), accented.size()); // the stored text keeps its length
}

// The first call passes type 3, which needs a text, but gives a null text, so it fails with 10.
// The second names the absent id 281, so it fails with 9. Comparing the whole map proves neither
// failure inserted or altered a record.
TEST(ParameterMapSet, a_failed_set_changes_nothing) {
    ParameterMap map = sample_map();
    map[280] = {280, 1.0, "kept", parameter_has_number};
    const ParameterMap before = map;

    EXPECT_EQ(error_code_of([&] { set_parameter(map, 280, 5.0, nullptr, 3); }), 10);
    EXPECT_EQ(error_code_of([&] { set_parameter(map, 281, 5.0, "x", 3); }), 9);
    EXPECT_EQ(map, before);
}

// set_parameter returns the record as it was before. The number and type are always replaced, but
// the text changes only when the new type has bit 2. With type 1 the old "100000 Hz" survives the
// null text.
TEST(ParameterMapSet, replaces_number_and_type_and_the_text_only_with_bit_two) {
    ParameterMap map = sample_map();

    const Parameter previous = set_parameter(map, 3, 7.0, nullptr, parameter_has_number);
    EXPECT_EQ(previous, (Parameter{3, 100000.0, "100000 Hz", 3}));
    EXPECT_EQ(map.at(3), (Parameter{3, 7.0, "100000 Hz", 1}));

    set_parameter(map, 3, 8.0, "new", parameter_has_text);
    EXPECT_EQ(map.at(3), (Parameter{3, 8.0, "new", 2}));
}

// Code 11 means refused. For id 8 only non-finite values and ±DBL_MAX fail, so -1e308 passes. Ids
// such as 280 and 15 take only whole values inside the int range: 0.5, 2147483648 and -2147483649
// fail, while 2147483647 and, for id 20, -2147483648 pass.
TEST(ParameterNumber, refuses_what_no_parameter_can_hold_and_switches_beyond_a_whole_int) {
    struct Case {
        int id;
        double num;
        int code; // 0: taken
    } cases[] = {
        {8, NAN, 11},         {8, INFINITY, 11},     {8, -INFINITY, 11},  {8, DBL_MAX, 11}, {8, -DBL_MAX, 11},
        {8, -1e308, 0},       {8, 0.25, 0},          {13, 1e300, 0},      {70, 300.0, 0},   {350, 1.0, 0},
        {280, -1e308, 11},    {280, 0.5, 11},        {280, 2147483648.0, 11}, {15, -2147483649.0, 11},
        {280, 2147483647.0, 0}, {20, -2147483648.0, 0}, {50, -1.0, 0},   {252, 2.0, 0},    {0, 1.0, 0},
        {14, NAN, 11},        {130, 1e10, 11},       {131, 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " := " << c.num);
        EXPECT_EQ(error_code_of([&] { check_parameter_number(c.id, c.num); }), c.code);
    }
}

// Only records whose id the destination already holds are copied, and each is replaced whole. Id
// 77 is not added, so the size stays at 4.
TEST(ParameterMapUpdate, takes_only_ids_the_destination_declares) {
    ParameterMap destination = sample_map();
    ParameterMap source;
    source[1] = {1, 9.0, "nine", 3};
    source[77] = {77, 1.0, "", 1};
    update_existing_parameters(destination, source);
    EXPECT_EQ(destination.at(1), source.at(1));
    EXPECT_FALSE(destination.contains(77));
    EXPECT_EQ(destination.size(), 4u);
}

// entry inserts a record whose param field is the id and whose other fields are empty. It returns
// a reference to the stored record, so writes through it persist.
TEST(ParameterMapEntry, inserts_an_empty_record_under_a_missing_id) {
    ParameterMap map;
    map.entry(12).num = 3.0;
    EXPECT_EQ(map.at(12), (Parameter{12, 3.0, "", 0}));
    EXPECT_EQ(&map.entry(12), &map.at(12));
}

// register_rows reads rows until the descriptor_end row and overwrites any earlier record with the
// same id. Id 3 therefore ends with 2.0, and the row for id 4 after the end row is never read.
TEST(DescriptorTable, later_rows_replace_earlier_ones_and_a_negative_id_ends_the_table) {
    constexpr DescriptorRow base[] = {{1, 1.0, "", 1}, {2, 0.0, "two", 2}, descriptor_end};
    constexpr DescriptorRow derived[] = {
        {2, 5.0, "five", 3}, {3, 1.0, "", 1}, {3, 2.0, "", 1}, descriptor_end, {4, 0.0, "", 1}};
    ParameterMap map;
    register_rows(map, base);
    register_rows(map, derived);
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at(1), (Parameter{1, 1.0, "", 1}));
    EXPECT_EQ(map.at(2), (Parameter{2, 5.0, "five", 3}));
    EXPECT_EQ(map.at(3).num, 2.0);
}

// The generic info table yields 82 label records, each with an id above item::label_offset. The
// generic parameter table yields only the number record 280.
TEST(DescriptorTable, generic_tables_hold_the_labels_and_parameter_280) {
    ParameterMap info;
    register_rows(info, generic_device_info);
    EXPECT_EQ(info.size(), 82u);
    EXPECT_EQ(info.at(11001).alnum, "IRQTimer - max. frequency");
    EXPECT_EQ(info.at(19001), (Parameter{19001, 0.0, "bus type", parameter_has_text}));
    for (const auto& [id, record] : info) EXPECT_GT(id, item::label_offset);

    ParameterMap parameters;
    register_rows(parameters, generic_device_parameters);
    ASSERT_EQ(parameters.size(), 1u);
    EXPECT_EQ(parameters.at(280), (Parameter{280, 0.0, "", parameter_has_number}));
}

// --- YAML form ---

std::string emit(const ParameterMap& map) {
    // emit_parameters writes into the emitter, and c_str returns everything emitted so far as
    // text.
    YAML::Emitter emitter;
    emit_parameters(emitter, map);
    return emitter.c_str();
}

// read_parameters adds to the map it is given rather than replacing it, so the helper starts from
// an empty map.
ParameterMap read(const std::string& text) {
    ParameterMap map;
    read_parameters(YAML::Load(text), map);
    return map;
}

// Records come out in ascending id order, whatever order they were inserted in, each with the keys
// param, num, alnum and type. Numbers use their shortest form, so 2.0 appears as "2". An empty
// text is written as "", and an empty map as "[]".
TEST(ParameterYaml, writes_every_key_in_order_with_short_numbers_and_quoted_empty_texts) {
    ParameterMap map;
    map[400] = {400, 2.0, "", 1};
    map[3] = {3, 0.1, "100000 Hz", 3};
    EXPECT_EQ(emit(map),
              "- param: 3\n  num: 0.1\n  alnum: 100000 Hz\n  type: 3\n"
              "- param: 400\n  num: 2\n  alnum: \"\"\n  type: 1");
    EXPECT_EQ(emit(ParameterMap{}), "[]");
}

// These texts would read back as null, as an empty value or as structure if written plain. The
// round trip must return them unchanged.
TEST(ParameterYaml, round_trip_keeps_every_record) {
    ParameterMap map = sample_map();
    map[70] = {70, 1.0 / 3.0, "", 1};
    map[401] = {401, 0.0, "cs_CZ", 2};
    map[402] = {402, -1e-300, "null", 2};     // would read back as null if written plain
    map[403] = {403, 0.0, "~", 2};
    map[404] = {404, 0.0, "a: b\n\"c\"", 2};
    map[405] = {405, 123456789012345.0, "Příliš žluťoučký", 3};

    const ParameterMap back = read(emit(map));
    ASSERT_EQ(back.size(), map.size());
    for (const auto& [id, record] : map) {
        SCOPED_TRACE(id);
        const Parameter& other = back.at(id);
        EXPECT_EQ(other.param, record.param);
        // The tolerance is relative and is zero for a zero number, so zeros must come back
        // exactly.
        EXPECT_NEAR(other.num, record.num, std::abs(record.num) * 1e-14);
        EXPECT_EQ(other.alnum, record.alnum);
        EXPECT_EQ(other.type, record.type);
    }
}

// A text written as tilde, left empty, or given as null or NULL reads as an empty text, and the
// other fields read as written.
TEST(ParameterYaml, a_null_text_reads_as_an_empty_text) {
    for (const char* alnum : {"alnum: ~", "alnum:", "alnum: null", "alnum: NULL"}) {
        SCOPED_TRACE(alnum);
        const ParameterMap map = read(std::string("- param: 7\n  num: 1\n  ") + alnum + "\n  type: 3\n");
        ASSERT_EQ(map.size(), 1u);
        EXPECT_EQ(map.at(7).alnum, "");
        EXPECT_EQ(map.at(7), (Parameter{7, 1.0, "", 3}));
    }
}

// When two elements share a param, the later one overwrites the earlier one in the map.
TEST(ParameterYaml, duplicate_param_keeps_the_later_element) {
    const ParameterMap map = read("- {param: 5, num: 1, alnum: first, type: 1}\n"
                                  "- {param: 5, num: 2, alnum: second, type: 3}\n");
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(5), (Parameter{5, 2.0, "second", 3}));
}

// Each bad element sits between two good ones. The reader throws YAML::Exception at the bad
// element after storing id 1 and never reaches id 3. The record 9 that was already in the map
// survives.
TEST(ParameterYaml, a_bad_element_stops_reading_and_keeps_the_earlier_ones) {
    struct Case {
        const char* name;
        const char* bad_element;
    };
    const Case cases[] = {
        {"missing type", "- {param: 2, num: 1, alnum: x}\n"},
        {"missing param", "- {num: 1, alnum: x, type: 1}\n"},
        {"param not an integer", "- {param: two, num: 1, alnum: x, type: 1}\n"},
        {"num not a number", "- {param: 2, num: [1], alnum: x, type: 1}\n"},
        {"alnum not a scalar", "- {param: 2, num: 1, alnum: {a: 1}, type: 1}\n"},
        {"element not a mapping", "- 17\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string("- {param: 1, num: 1, alnum: '', type: 1}\n") + c.bad_element +
                                 "- {param: 3, num: 1, alnum: '', type: 1}\n";
        ParameterMap map;
        map[9] = {9, 9.0, "", 1};
        EXPECT_THROW(read_parameters(YAML::Load(text), map), YAML::Exception);
        EXPECT_EQ(map.size(), 2u);
        EXPECT_TRUE(map.contains(1));
        EXPECT_TRUE(map.contains(9)); // the reader never clears
    }
}

// An empty document, a scalar or a lone mapping all read as an empty map without an exception.
TEST(ParameterYaml, a_node_that_is_not_a_sequence_yields_nothing) {
    for (const char* text : {"", "17", "{param: 1, num: 1, alnum: '', type: 1}"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(read(text).empty());
    }
}

} // namespace
