// Codes, their decoding and the order in which the exports check.
#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <string>

#include "api_fixture.h"
#include "core/descriptor_table.h"
#include "support/error_code.h"

namespace {

struct Decoded {
    std::string function, message;
};

// Decodes a code through Zk_Get_ErrorMessage and expects that call itself to succeed.
Decoded decode(unsigned int code) {
    char function[ZK_TEXT_SIZE], message[ZK_TEXT_SIZE];
    EXPECT_EQ(Zk_Get_ErrorMessage(code, function, message), 0);
    return {function, message};
}

// A typed null, so the null-callback cases below pass an AcquisitionCallback without a cast.
AcquisitionCallback const no_callback = nullptr;
// A callback that does nothing, used where a non-null one must get past the null check.
void ignore_blocks(zk_u32, void*, zk_u32*, zk_u32) {}

class Codes : public ApiTest {};

TEST_F(Codes, an_unknown_alias_decodes_to_the_function_and_a_czech_text) {
    unsigned int handle = 0;
    // A code is the export's number times 1000 plus the reason: 23006 is reason 6 of
    // Zk_Init_Driver, and decoding it names that export.
    EXPECT_EQ(Zk_Init_Driver(&handle, "nope"), 23006);
    const Decoded decoded = decode(23006);
    EXPECT_EQ(decoded.function, "Zk_Init_Driver");
    // With no language chosen, the message is the Czech catalog text.
    EXPECT_EQ(decoded.message, "chybn\xFD n\xE1zev");  // Windows-1250

    // 46010 was never returned here: any code decodes from its value alone, here in English once
    // parameter 350 is set to 1.
    EXPECT_EQ(Zk_Set_Parameters(0, 350, 1.0, nullptr, 1, 0), 0);
    EXPECT_EQ(decode(46010).function, "Zk_Get_Parameters");
    EXPECT_EQ(decode(46010).message, "given parameter has value NULL");
}

// The unknown handle 999 shows whether a call got as far as the handle check: 2 in the reason
// means it did, any earlier reason means it stopped before.
TEST_F(Codes, exports_check_arguments_before_the_handle) {
    zk_u32 values[4] = {};
    // frequency is 0, so the timing cases that pass it take the rate from the period: 0.004 s
    // gives a usable rate, while an infinite period gives a rate of 0.
    double zero = 0.0, period = 0.004, frequency = 0.0;
    double infinite = std::numeric_limits<double>::infinity(), not_a_number = std::nan("");
    char text[ZK_TEXT_SIZE];
    int count = 0, a = 0, b = 0;
    // Parameter 350 is the library's language, so reading it with handle 77 succeeds, while device
    // parameter 280 needs a known handle (46002); null outputs are refused before the handle
    // either way.
    double number = 0;
    struct Case {
        const char* what;
        std::function<int()> call;
        int expected;
    };
    // A count of 0 returns 0 before any other check on the DI, AO, DO and single-scan exports, but
    // the counter export checks the handle even then (30002). The timing and synchronous request
    // exports carry no thousands part, so their answers are bare reasons. Unimplemented exports
    // answer either 0 or a bare 1.
    const Case cases[] = {
        {"count 0 before everything", [&] { return Zk_Get_DI(999, 0, nullptr, 0); }, 0},
        {"count 0 on AO", [&] { return Zk_Set_AO(999, 0, nullptr, 0); }, 0},
        {"count 0 on DO", [&] { return Zk_Set_DO(999, 0, nullptr, 0); }, 0},
        {"count 0 on single scans", [&] { return Zk_Get_SingleAcquisition(999, nullptr, 0); }, 0},
        {"null values before the handle", [&] { return Zk_Get_DI(999, 0, nullptr, 2); }, 15010},
        {"then the handle", [&] { return Zk_Get_DI(999, 0, values, 2); }, 15002},
        {"counters check the handle at count 0", [&] { return Zk_Set_Counter(999, 0, nullptr, 0); }, 30002},
        {"close of an unknown handle", [&] { return Zk_Close_Driver(999); }, 1002},
        {"timing without a rate is a bare 7", [&] { return Zk_Config_Timing_Acquisition(999, &zero, &zero); }, 7},
        {"timing with a null pointer is a bare 10",
         [&] { return Zk_Config_Timing_Acquisition(999, nullptr, &period); }, 10},
        {"timing with a good rate reaches the handle",
         [&] { return Zk_Config_Timing_Acquisition(999, &frequency, &period); }, 2},
        {"an infinite frequency", [&] { return Zk_Config_Timing_Acquisition(999, &infinite, &period); }, 7},
        {"an infinite period gives frequency 0", [&] { return Zk_Config_Timing_Acquisition(999, &zero, &infinite); }, 7},
        {"a period of NaN", [&] { return Zk_Config_Timing_Acquisition(999, &zero, &not_a_number); }, 7},
        {"IRQ timer without a rate", [&] { return Zk_Config_IRQTimer(999, &zero, &zero); }, 6007},
        {"null callback", [&] { return Zk_Start_Buffer_Data_Request(999, no_callback, 0, 1, nullptr); }, 35010},
        {"null callback, synchronous",
         [&] { return Zk_Start_Buffer_Data_Request_Sync(999, no_callback, 0, 1, nullptr); }, 10},
        {"callback given, unknown handle",
         [&] { return Zk_Start_Buffer_Data_Request(999, ignore_blocks, 0, 1, nullptr); }, 35002},
        {"null type count", [&] { return Zk_Get_Number_Of_Types(nullptr); }, 20010},
        {"null device count", [&] { return Zk_Get_Number_Of_Devices(nullptr); }, 19010},
        {"null buffer status", [&] { return Zk_Get_Buffer_Status(999, nullptr); }, 10010},
        {"null samples", [&] { return Zk_Get_Buffer_Data(999, nullptr, 2, &a); }, code_of("Zk_Get_Buffer_Data", 10)},
        {"null received count", [&] { return Zk_Get_Buffer_Data(999, values, 2, nullptr); },
         code_of("Zk_Get_Buffer_Data", 10)},
        {"null single-scan values", [&] { return Zk_Get_SingleAcquisition(999, nullptr, 1); },
         code_of("Zk_Get_SingleAcquisition", 10)},
        {"null DO values", [&] { return Zk_Set_DO(999, 0, nullptr, 1); }, code_of("Zk_Set_DO", 10)},
        {"null AO codes", [&] { return Zk_Set_AO(999, 0, nullptr, 1); }, code_of("Zk_Set_AO", 10)},
        {"null counter values", [&] { return Zk_Get_Counter(999, 0, nullptr, 1, 0); }, code_of("Zk_Get_Counter", 10)},
        {"null presets", [&] { return Zk_Set_Counter(999, 0, nullptr, 1); }, code_of("Zk_Set_Counter", 10)},
        {"null counter status", [&] { return Zk_Get_Counter_Status(999, 0, 3, nullptr); },
         code_of("Zk_Get_Counter_Status", 10)},
        {"null IRQ status", [&] { return Zk_Wait_For_IRQ(999, 0, nullptr, &b); }, code_of("Zk_Wait_For_IRQ", 10)},
        {"null IRQ time-out flag", [&] { return Zk_Wait_For_IRQ(999, 0, &a, nullptr); }, code_of("Zk_Wait_For_IRQ", 10)},
        {"null IRQ timer frequency", [&] { return Zk_Config_IRQTimer(999, nullptr, &period); },
         code_of("Zk_Config_IRQTimer", 10)},
        {"null register value", [&] { return Zk_Read_PCIReg(999, 8, nullptr); }, code_of("Zk_Read_PCIReg", 10)},
        {"library parameters ignore the handle", [&] { return Zk_Get_Parameters(77, 350, &number, text, &a); }, 0},
        {"device parameters need the handle", [&] { return Zk_Get_Parameters(77, 280, &number, text, &a); }, 46002},
        {"a null type before the handle", [&] { return Zk_Get_Parameters(77, 280, &number, text, nullptr); }, 46010},
        {"a null text to set before the handle", [&] { return Zk_Set_Parameters(77, 280, 1.0, nullptr, 2, 0); }, 33010},
        {"a null type before the type lookup",
         [&] { return Zk_Get_Info_DeviceType("NOSUCH", 2001, &number, text, nullptr); }, 18010},
        {"a null state output before the alias lookup",
         [&] { return Zk_Get_Info_DeviceName("NOSUCH", 2, nullptr, text, &a); }, 17010},
        {"a null serial output before the alias lookup",
         [&] { return Zk_Get_Info_DeviceName("NOSUCH", 4, &number, nullptr, &a); }, 17010},
        {"unknown library parameter", [&] { return Zk_Set_Parameters(0, 351, 1.0, nullptr, 1, 0); }, 33009},
        {"unknown language", [&] { return Zk_Set_Parameters(0, 350, 7.0, nullptr, 1, 0); }, 33012},
        {"unknown type", [&] { return Zk_Get_Info_DeviceType("NOSUCH", 0, &number, text, &a); }, 18006},
        {"null type name", [&] { return Zk_Get_Info_DeviceType(nullptr, 0, &number, text, &a); }, 18010},
        {"type name of an unknown alias", [&] { return Zk_Get_Info_DeviceName("nope", 1, &number, text, &a); },
         17006},
        {"state of an unknown alias", [&] { return Zk_Get_Info_DeviceName("nope", 2, &number, text, &a); }, 0},
        {"alias position past the list", [&] { return Zk_Get_DeviceName(text, 0); }, 13005},
        {"unsupported version select", [&] { return Zk_Driver_Version(&a, &b, 7); }, 8005},
        {"null library version", [&] { return Zk_Driver_Version(nullptr, &b, 0); }, 8010},
        {"null driver version", [&] { return Zk_Driver_Version(&a, nullptr, 7); }, 8010},
        {"a null type name output before the alias lookup",
         [&] { return Zk_Get_Info_DeviceName("NOSUCH", 1, &number, nullptr, &a); }, 17010},
        {"unimplemented: DIO", [&] { return Zk_Config_DIO(1, 2, 3, 4); }, 0},
        {"unimplemented: Var", [&] { return Zk_Get_Var(); }, 0},
        {"unimplemented: generating", [&] { return Zk_Config_Generating(999, 0, 0, 0, 0); }, 1},
        {"unimplemented: generating mode", [&] { return Zk_Config_Generating_Mode(0, 0, 0, 0); }, 1},
        {"unimplemented: generating timing", [&] { return Zk_Config_Timing_Generating(0, nullptr, nullptr); }, 1},
        {"unimplemented: generating status", [&] { return Zk_Get_Generating_Status(0, 0, nullptr); }, 1},
        {"unimplemented: input state", [&] { return Zk_Get_State_Buffer_Data_Input(0, nullptr); }, 1},
        {"unimplemented: buffer data", [&] { return Zk_Set_Buffer_Data(0, nullptr, 0, nullptr); }, 1},
        {"unimplemented: start generating", [&] { return Zk_Start_Generating(0); }, 1},
        {"unimplemented: stop generating", [&] { return Zk_Stop_Generating(0); }, 1},
    };
    // The cases run in turn against the same context, and a mismatch prints the case's
    // description.
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
    (void)count;
}

TEST_F(Codes, answers_that_fill_outputs_on_the_way) {
    int library = 0, driver = 0;
    // Select 7 is refused, yet the library version is still written, as 310.
    EXPECT_EQ(Zk_Driver_Version(&library, &driver, 7), 8005);
    EXPECT_EQ(library, 310);

    double number = -1;
    int type = 0;
    // Asking the state of an unknown alias is not an error: it answers 0, with state 4 as a
    // number.
    EXPECT_EQ(Zk_Get_Info_DeviceName("nope", 2, &number, nullptr, &type), 0);
    EXPECT_EQ(number, 4.0);
    EXPECT_EQ(type, 1);

    char text[ZK_TEXT_SIZE];
    // Zk_Test returns 0 and fills the text in the default Czech.
    EXPECT_EQ(Zk_Test(0, text), 0);
    EXPECT_STREQ(text, "nen\xED implementov\xE1no ve verzi 3.10");
}

TEST_F(Codes, information_items_of_a_type_answer_with_the_result_types_of_the_header) {
    // Registered on the FAKE type: item 2001 with a number and a text, item 2101 with a number
    // only; descriptor_end closes the list.
    const DescriptorRow rows[] = {{2001, 40000.0, "40000 Hz", 3}, {2101, 8.0, "", 1}, descriptor_end};
    context().library.find_type("FAKE")->register_info(rows);
    ASSERT_EQ(Zk_Set_Parameters(0, 350, 1.0, nullptr, 1, 0), 0); // English labels
    struct Case {
        const char* what;
        int item;
        bool number_given, text_given;
        int expected, type;
        double number;
        const char* text;
    };
    // The result type tells what an item holds: 0 nothing, 1 a number, 2 a text, 3 both. An item
    // the type lacks answers 0 with type 0, and only a number item refuses a null number output.
    const Case cases[] = {
        {"an item the type lacks", 2002, true, true, 0, 0, 0.0, ""},
        {"a number", 2101, true, true, 0, 1, 8.0, ""},
        {"a label", 12001, true, true, 0, 2, 0.0, "ScanBuffer - max. frequency"},
        {"a number and a text", 2001, true, true, 0, 3, 40000.0, "40000 Hz"},
        {"a number without the text", 2001, true, false, 0, 3, 40000.0, nullptr},
        {"a label without the number", 12001, false, true, 0, 2, 0.0, "ScanBuffer - max. frequency"},
        {"a number needs its output", 2101, false, true, 18010, 0, 0.0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double number = -1;
        // Prefilled so that a text left alone would show; cases whose text is null skip the text
        // check.
        char text[ZK_TEXT_SIZE] = "untouched";
        int type = -1;
        EXPECT_EQ(Zk_Get_Info_DeviceType("FAKE", c.item, c.number_given ? &number : nullptr,
                                         c.text_given ? text : nullptr, &type),
                  c.expected);
        // Refused calls are only checked for their code.
        if (c.expected != 0) continue;
        EXPECT_EQ(type, c.type);
        if (c.number_given) {
            EXPECT_EQ(number, c.number);
        }
        if (c.text) {
            EXPECT_STREQ(text, c.text);
        }
    }
}

TEST_F(Codes, a_type_index_past_the_list_is_a_bare_5_that_records_nothing) {
    unsigned int handle = 0;
    EXPECT_EQ(Zk_Init_Driver(&handle, "nope"), 23006);
    int types = 0;
    ASSERT_EQ(Zk_Get_Number_Of_Types(&types), 0);
    char name[ZK_TEXT_SIZE];
    // The index equal to the count is one past the end, and the answer is a bare 5 with no export
    // in it.
    EXPECT_EQ(Zk_Get_DeviceType(name, static_cast<unsigned int>(types)), 5);
    // The last error stays 6, the reason of the 23006 that the earlier init recorded, so the bare
    // 5 was not recorded.
    EXPECT_EQ(context().library.last_error.snapshot().last_error_code, 6);
    ASSERT_EQ(Zk_Get_DeviceType(name, 0), 0);
    EXPECT_STREQ(name, "FAKE");
}

TEST_F(Codes, other_exceptions_come_back_as_999_with_their_text) {
    hardware.present = {{"fake_1", "S1", true}};
    write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}});
    const unsigned int handle = open("a");
    zk_u32 values[1];
    // The call ends in reason 999 of Zk_Get_DI, and decoding gives the exception's own text as the
    // message.
    EXPECT_EQ(Zk_Get_DI(handle, 0, values, 1), 15999);
    EXPECT_EQ(decode(15999).function, "Zk_Get_DI");
    EXPECT_EQ(decode(15999).message, "port exploded");
}

TEST_F(Codes, without_a_context_exports_answer_missing_driver) {
    // Once the context is removed, every export tried answers reason 4 (bare for the timing
    // export), and library_slave gives null.
    remove_library_context();
    unsigned int handle = 0;
    zk_u32 values[1];
    double f = 1, p = 1;
    EXPECT_EQ(Zk_Init_Driver(&handle, "a"), 23004);
    EXPECT_EQ(Zk_Get_DI(0, 0, values, 1), 15004);
    EXPECT_EQ(Zk_Config_Timing_Acquisition(0, &f, &p), 4);
    EXPECT_EQ(library_slave(1000), nullptr);
    // Decoding still works with no context.
    EXPECT_EQ(decode(23004).message, "missing driver");
}

// A sub-driver stand-in that records what reaches it.
class StandInSubdriver : public ZorekLyn36Slave {
public:
    // Overrides only what the test calls: the close and Zk_Get_DI.
    StandInSubdriver() : ZorekLyn36Slave("TEST", "/nonexistent") {}
    bool can_close() const override { return true; }
    // Records the handle, port and count it was given, writes one value the test looks for, and
    // returns a code of its own, 15123, to show that both come back unchanged.
    int Zk_Get_DI(unsigned int h, unsigned int port, zk_u32* values, unsigned int count) override {
        seen = {h, port, count};
        values[0] = 0xABCD;
        return 15123;
    }
    int Zk_Close_Driver(unsigned int h) override {
        closed = h;
        return close_result;
    }
    std::vector<unsigned int> seen;
    unsigned int closed = 0;
    // Lets the test choose the close answer in each case.
    int close_result = 0;
};

TEST_F(Codes, calls_on_a_subdriver_handle_are_forwarded_unchanged) {
    auto subdriver = std::make_unique<StandInSubdriver>();
    StandInSubdriver* stand_in = subdriver.get();
    context().subdrivers["TEST"] = std::move(subdriver);
    context().record_subdriver_handle(1000, stand_in);

    zk_u32 values[3] = {};
    EXPECT_EQ(Zk_Get_DI(1000, 2, values, 3), 15123);
    EXPECT_EQ(stand_in->seen, (std::vector<unsigned int>{1000, 2, 3}));
    EXPECT_EQ(values[0], 0xABCDu);
    // The last error stays at -1: a forwarded answer is not recorded in this library.
    EXPECT_EQ(context().library.last_error.snapshot().last_error_code, -1);

    // A close the copy refuses (from the device's own callback, say) leaves
    // the device the copy's: later calls still reach it.
    stand_in->close_result = 1100;
    // Answer 1100 keeps the record: the close reached the copy, yet handle 1000 stays mapped and
    // later calls still forward.
    EXPECT_EQ(Zk_Close_Driver(1000), 1100);
    EXPECT_EQ(stand_in->closed, 1000u);
    EXPECT_EQ(context().subdriver_for(1000), stand_in);
    EXPECT_EQ(Zk_Get_DI(1000, 2, values, 3), 15123);

    // Any other answer leaves nothing open there: the record goes.
    for (const int answer : {0, 1050, 1902}) {
        stand_in->close_result = answer;
        stand_in->closed = 0;
        // Recorded again each round, because the previous round dropped it.
        context().record_subdriver_handle(1000, stand_in);
        EXPECT_EQ(Zk_Close_Driver(1000), answer);
        EXPECT_EQ(stand_in->closed, 1000u);
        EXPECT_EQ(context().subdriver_for(1000), nullptr) << answer;
        // Once dropped, the handle is this library's own again.
        EXPECT_EQ(Zk_Get_DI(1000, 2, values, 3), 15002);
    }

    // A sub-driver never forwards.
    context().record_subdriver_handle(1000, stand_in);
    // Once library_slave(2000) has made this library a sub-driver, the recorded handle is looked
    // up locally and the call answers 15002.
    ASSERT_NE(library_slave(2000), nullptr);
    EXPECT_EQ(Zk_Get_DI(1000, 2, values, 3), 15002);
}

} // namespace
