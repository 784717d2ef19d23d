/*
 * Tests how exported calls turn an Error or another exception into a return code and a
 * LastErrorRecord, and how decode_error turns a code back into a function name and a message. A
 * code is the call number times 1000 plus the error code, so Zk_Init_Driver (number 23) with error
 * 6 gives 23006. A name without a call number gives the bare error code.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "core/call_numbers.h"
#include "core/last_error.h"
#include "zorek_lyn36.h"  // ZK_TEXT_SIZE

namespace {

struct Decoded {
    std::string function;
    std::string message;
};

// Buffers of ZK_TEXT_SIZE, as an exported caller would pass them; building the strings relies on
// decode_error ending both with a zero.
Decoded decode(const LastErrorRecord& record, unsigned int code) {
    char function[ZK_TEXT_SIZE];
    char message[ZK_TEXT_SIZE];
    decode_error(record, code, function, message, ZK_TEXT_SIZE);
    return {function, message};
}

TEST(Report, an_error_comes_back_as_call_number_and_code) {
    LastErrorRecord record;
    EXPECT_EQ(report_export_error(record, "Zk_Init_Driver", Error(6)), 23006);
    EXPECT_EQ(record.last_error_code, 6);
    EXPECT_STREQ(record.last_error_message, "wrong name");
    const Decoded decoded = decode(record, 23006);
    EXPECT_EQ(decoded.function, "Zk_Init_Driver");
    EXPECT_EQ(decoded.message, "wrong name");
}

TEST(Report, a_name_without_call_number_gives_the_bare_code) {
    LastErrorRecord record;
    EXPECT_EQ(report_export_error(record, "Zk_Config_Timing_Acquisition", Error(7)), 7);
    // Lookup is by exact name: the lower-case spelling has no number, so the bare 7 comes back.
    EXPECT_EQ(report_export_error(record, "zk_init_driver", Error(7)), 7);
}

TEST(Report, the_recorded_text_wins_when_its_code_matches) {
    LastErrorRecord record;
    report_export_error(record, "Zk_Init_Driver", Error(6, "%s", "alias \"x\" not found"));
    // The record holds error 6 from call 23, so 23006 takes its formatted text instead of the
    // table's "wrong name".
    EXPECT_EQ(decode(record, 23006).message, "alias \"x\" not found");
    // Another code decodes from the table.
    EXPECT_EQ(decode(record, 46010).function, "Zk_Get_Parameters");
    EXPECT_EQ(decode(record, 46010).message, "given parameter has value NULL");
}

TEST(Report, other_exceptions_become_999) {
    LastErrorRecord record;
    const std::runtime_error failure("x");
    // The exception's what() becomes the message; a null exception pointer gives "unknown
    // exception", and "nothing" has no call number, so 999 stays bare.
    EXPECT_EQ(report_unknown_exception(record, "Zk_Init_Driver", &failure), 23999);
    EXPECT_EQ(decode(record, 23999).message, "x");
    EXPECT_EQ(report_unknown_exception(record, "nothing", nullptr), 999);
    EXPECT_EQ(decode(record, 999).message, "unknown exception");
}

TEST(Report, guarded_export_turns_every_throw_into_a_code) {
    LastErrorRecord record;
    EXPECT_EQ(guarded_export(record, "Zk_Set_DO", [] {}), 0);
    // A call that returns normally gives 0, and the record's code reads -1.
    EXPECT_EQ(record.last_error_code, -1);
    EXPECT_EQ(guarded_export(record, "Zk_Set_DO", [] { throw Error(50); }), 32050);
    EXPECT_EQ(guarded_export(record, "Zk_Set_DO", [] { throw std::runtime_error("boom"); }), 32999);
    // A thrown int is no std::exception, yet it still becomes 999 under Zk_Set_DO's number 32.
    EXPECT_EQ(guarded_export(record, "Zk_Set_DO", [] { throw 5; }), 32999);
}

struct DecodeCase {
    unsigned int code;
    const char* function;
    const char* message;
};

TEST(Decode, codes_without_rows_read_not_available) {
    const LastErrorRecord record;
    // The thousands pick the function row and the last three digits the message. 49 is past the
    // last of the 48 numbered rows, so 49002 keeps its message but names no function; 7 has no
    // function part at all.
    const DecodeCase cases[] = {
        {0, "N/A", "N/A"},
        {1, "N/A", "N/A"},
        {7, "N/A", "wrong values"},
        {999, "N/A", "N/A"},
        {16002, "Zk_Get_ErrorMessage", "wrong device handle"},
        {48013, "Zk_Write_PCIReg", "wrong offset"},
        {49002, "N/A", "wrong device handle"},
        {4294967295u, "N/A", "N/A"},
    };
    for (const auto& c : cases) {
        const Decoded decoded = decode(record, c.code);
        EXPECT_EQ(decoded.function, c.function) << c.code;
        EXPECT_EQ(decoded.message, c.message) << c.code;
    }
}

TEST(Decode, outputs_are_bounded_and_null_outputs_skipped) {
    LastErrorRecord record;
    const std::string long_text(300, 'y');
    report_export_error(record, "Zk_Init_Driver", Error(6, "%s", long_text.c_str()));
    char message[ZK_TEXT_SIZE + 1];
    std::memset(message, '#', sizeof message);
    decode_error(record, 23006, nullptr, message, ZK_TEXT_SIZE);
    // The 300-character recorded text is cut so that it and its zero fit in ZK_TEXT_SIZE; the
    // extra byte past the buffer must keep its '#'.
    EXPECT_EQ(std::strlen(message), 99u);
    EXPECT_EQ(message[ZK_TEXT_SIZE], '#');
    // Null output pointers are skipped, so this call must simply return.
    decode_error(record, 23006, nullptr, nullptr, ZK_TEXT_SIZE);
}

TEST(CallNumbers, every_name_maps_to_its_number_and_back) {
    int rows = 0;
    // The table ends at a row numbered -1, and row r must hold number r + 1.
    for (; function_numbers[rows].number != -1; ++rows) {
        EXPECT_EQ(function_numbers[rows].number, rows + 1);
        EXPECT_EQ(call_number_of(function_numbers[rows].name), rows + 1);
    }
    EXPECT_EQ(rows, 48);
    EXPECT_EQ(call_number_of("Zk_Start_Buffer_Data_Request_Sync"), 0);
}

} // namespace
