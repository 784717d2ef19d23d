// Calls on a sub-driver's handles reach it unchanged; everything else is the
// master's own.
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>

#include "subdriver_fixture.h"
#include "zorek_lyn36.h"

namespace {

// The body is empty because only the function's address matters: the recording prints pointers as
// addresses, so the expected line shows whether the sub-driver got this very function.
void callback(zk_u32, void*, zk_u32*, zk_u32) {}

// Each test starts with alias "one" open in FAKE-1's copy and with a master-side error in place,
// so every forwarded call can be checked against it.
class Forwarding : public SubdriverTest {
protected:
    void SetUp() override {
        SubdriverTest::SetUp();
        ASSERT_EQ(Zk_Init_Driver(&handle, "one"), 0);
        // 1000 is FAKE-1's handle base, and the copy hands out base plus the number it has already
        // opened, so its first handle is 1000 + 0.
        ASSERT_EQ(handle, 1000u);
        // Discards what loading and opening recorded (the language call and Zk_Init_Driver), so
        // each test starts with an empty record.
        recording("FAKE-1").take();
        // A last error of the master's own, which forwarded calls leave alone.
        int a = 0, b = 0;
        ASSERT_EQ(Zk_Driver_Version(&a, &b, 7), 8005);
        // The snapshot is taken after the failing version call, so `before` holds that error; any
        // forwarded call that wrote the master's last error would no longer match it.
        before = context().library.last_error.snapshot();
    }
    // Call this after every forwarded call. It fails if either the code or the message text
    // differs from the SetUp snapshot.
    void expect_last_error_untouched() {
        const LastErrorRecord now = context().library.last_error.snapshot();
        EXPECT_EQ(now.last_error_code, before.last_error_code);
        EXPECT_STREQ(now.last_error_message, before.last_error_message);
    }

    unsigned int handle = 0;
    LastErrorRecord before;
    // Arguments whose identity the sub-driver must see.
    zk_u32 values[4] = {};
    // This is a const array, so the output-setting calls get a pointer to const, and the recorded
    // line shows its address.
    const zk_u32 outputs[4] = {1, 2, 3, 4};
    double frequency = 0.0, period = 0.0; // the master itself would refuse both
    int number = 0, second = 0;
    char text[ZK_TEXT_SIZE] = {};
    double parameter = std::bit_cast<double>(0x7ff8dead0000beefULL); // a NaN with a payload
    int user = 0;
};

// One table row holds the call made through the master and the line the recording should then
// hold. Both take the handle, so a row is not tied to one handle.
struct ForwardedCall {
    const char* name;
    std::function<int(unsigned int)> call;
    std::function<std::string(unsigned int)> expected;
};

// Both lambdas capture by reference, so pointer arguments are the fixture's own member addresses
// in the call and in the expected line. The expected tuple keeps each literal's own type while the
// real call converts it to the parameter type, so 1u against -1 must match the parameter's
// signedness, or the line prints %llu against %lld.
#define ZK_ROW(name, ...)                                                                     \
    ForwardedCall {                                                                           \
        #name, [&](unsigned int h) { return name(h, __VA_ARGS__); }, [&](unsigned int h) { \
            return recorded_call(#name, std::make_tuple(h, __VA_ARGS__));                     \
        }                                                                                     \
    }
// A separate form for handle-only calls, since an empty __VA_ARGS__ would leave a trailing comma
// in the call.
#define ZK_ROW_HANDLE_ONLY(name) \
    ForwardedCall { #name, [](unsigned int h) { return name(h); }, [](unsigned int h) { return recorded_call(#name, std::make_tuple(h)); } }

TEST_F(Forwarding, device_calls_reach_the_sub_driver_unchanged_and_return_its_code) {
    // Null pointers are cast to the parameter's pointer type because a bare nullptr is neither a
    // pointer nor an integer type to recorded_argument, so it could not be formatted as "%p".
    const ForwardedCall rows[] = {
        ZK_ROW(Zk_Config_Ability_Generate_IRQ, 1u, 0xF0u),
        ZK_ROW(Zk_Config_Acquisition, 300u, 2u, 5u, -1),
        ZK_ROW(Zk_Config_IRQTimer, &frequency, &period),
        ZK_ROW(Zk_Config_ScanCounter, 3u, 9u),
        ZK_ROW(Zk_Config_Timing_Acquisition, &frequency, static_cast<double*>(nullptr)),
        ZK_ROW(Zk_Get_Buffer_Data, values, 0u, &number),
        ZK_ROW(Zk_Get_Buffer_Status, &number),
        ZK_ROW(Zk_Get_Counter, 2u, values, 4u, 1),
        ZK_ROW(Zk_Get_Counter_Status, 1u, 2u, &number),
        ZK_ROW(Zk_Get_DI, 7u, static_cast<zk_u32*>(nullptr), 3u),
        ZK_ROW(Zk_Get_SingleAcquisition, values, 4u),
        ZK_ROW(Zk_Load_Counter, 6u),
        ZK_ROW_HANDLE_ONLY(Zk_Load_Counter_Status),
        ZK_ROW_HANDLE_ONLY(Zk_Save_Counter),
        ZK_ROW_HANDLE_ONLY(Zk_Save_Counter_Parameters),
        ZK_ROW_HANDLE_ONLY(Zk_Save_StartStop_Counter),
        ZK_ROW(Zk_Set_AO, 1u, outputs, 2u),
        ZK_ROW(Zk_Set_Counter, 0u, outputs, 4u),
        ZK_ROW(Zk_Set_Counter_Parameters, 1u, 2u, 3u),
        ZK_ROW(Zk_Set_DO, 9u, outputs, 1u),
        ZK_ROW(Zk_Start_Acquisition, 2u),
        ZK_ROW(Zk_Start_Buffer_Data_Request, &callback, -5, 64, static_cast<void*>(&user)),
        ZK_ROW(Zk_Start_Buffer_Data_Request_Sync, &callback, 100, -1, static_cast<void*>(&user)),
        ZK_ROW(Zk_Start_Counter, 4u),
        ZK_ROW_HANDLE_ONLY(Zk_Stop_Acquisition),
        ZK_ROW_HANDLE_ONLY(Zk_Stop_Buffer_Data_Request),
        ZK_ROW(Zk_Stop_Counter, 4u),
        ZK_ROW(Zk_Wait_For_IRQ, 25u, &number, &second),
        ZK_ROW(Zk_Read_PCIReg, 0x40u, &number),
        ZK_ROW(Zk_Write_PCIReg, 0x44u, 0xDEADBEEFu),
        ZK_ROW_HANDLE_ONLY(Zk_Visual_Parameters),
        ZK_ROW(Zk_Get_Parameters, 349u, &parameter, text, &number),
        ZK_ROW(Zk_Set_Parameters, 0u, parameter, static_cast<const char*>(text), 3, 1),
    };
    Recording& copy = recording("FAKE-1");
    // Each row gets its own code: the 33 rows return 40002 through 40034, so a stale result or a
    // call that reached another export shows as a wrong number.
    int code = 40001;
    for (const ForwardedCall& row : rows) {
        SCOPED_TRACE(row.name);
        code += 1;
        // This writes into the same Recording the master's loaded copy uses, because the fixture
        // opened these libraries before the master did.
        copy.results[row.name] = code;
        EXPECT_EQ(row.call(handle), code);
        // Exactly one line must be recorded, with the handle passed as is (1000, not translated)
        // and every pointer at the same address.
        EXPECT_EQ(copy.take(), std::vector<std::string>{row.expected(handle)});
        expect_last_error_untouched();
        // A second pass with 0 checks that success is passed back as well as error codes. The take
        // below discards that pass's line.
        copy.results[row.name] = 0;
        EXPECT_EQ(row.call(handle), 0);
        copy.take();
    }
}

// None of these calls may reach FAKE-1, even those given its open handle. Their results are
// ignored; only FAKE-1's empty record is checked.
TEST_F(Forwarding, library_functions_stubs_and_library_wide_reads_never_reach_the_sub_driver) {
    double number_value = 0;
    int type = 0, count = 0;
    unsigned int devices = 0;
    char name[ZK_TEXT_SIZE] = {};
    double f = 1, p = 1;
    const std::function<int()> calls[] = {
        [&] { return Zk_Get_Parameters(handle, 350, &number_value, name, &type); },
        [&] { return Zk_Get_Number_Of_Devices(&devices); },
        [&] { return Zk_Get_DeviceName(name, 0); },
        [&] { return Zk_Get_Number_Of_Types(&count); },
        [&] { return Zk_Get_DeviceType(name, 0); },
        [&] { return Zk_Get_Info_DeviceName("one", 2, &number_value, name, &type); },
        [&] { return Zk_Get_Info_DeviceType("FAKE-1", 2, &number_value, name, &type); },
        [&] { return Zk_Driver_Version(&count, &type, 0); },
        [&] { return Zk_Get_ErrorMessage(15002, name, name); },
        [&] { return Zk_Test(0, name); },
        [&] { return Zk_Config_DIO(handle, 1, 2, 3); },
        [&] { return Zk_Get_Var(); },
        [&] { return Zk_Config_Generating(handle, 1, 2, 3, 4); },
        [&] { return Zk_Config_Generating_Mode(handle, 1, 2, 3); },
        [&] { return Zk_Config_Timing_Generating(handle, &f, &p); },
        [&] { return Zk_Get_Generating_Status(handle, 1, name); },
        [&] { return Zk_Get_State_Buffer_Data_Input(handle, name); },
        [&] { return Zk_Set_Buffer_Data(handle, name, 1, name); },
        [&] { return Zk_Start_Generating(handle); },
        [&] { return Zk_Stop_Generating(handle); },
    };
    // The index goes into the failure message because the lambdas carry no name.
    for (size_t i = 0; i < std::size(calls); ++i) {
        calls[i]();
        EXPECT_TRUE(recording("FAKE-1").take().empty()) << "call " << i;
    }
}

// Handle 77 belongs to no copy, yet the change to parameter 350 reaches every loaded copy. FAKE-1
// is set to fail it with 33999, and the master still returns 0.
TEST_F(Forwarding, library_wide_changes_reach_every_loaded_copy_unsaved_and_their_failures_are_ignored) {
    recording("FAKE-1").results["Zk_Set_Parameters"] = 33999;
    // Each recorded call takes the next number from this shared counter into last_call, so calls
    // into the three separate libraries can be ordered.
    std::atomic<int> sequence{0};
    for (const char* family : {"FAKE-1", "FAKE-5", "FAKE-7"}) {
        recording(family).take();
        recording(family).sequence = &sequence;
    }
    const char* const no_text = "";
    EXPECT_EQ(Zk_Set_Parameters(77, 350, 1.0, no_text, 1, 1), 0);
    // The last argument is 0 although the call passed 1: copies receive the change unsaved.
    const std::string expected = recorded_call("Zk_Set_Parameters", std::make_tuple(77u, 350u, 1.0, no_text, 1, 0));
    for (const char* family : {"FAKE-1", "FAKE-5", "FAKE-7"})
        EXPECT_EQ(recording(family).take(), std::vector<std::string>{expected}) << family;
    // In family order.
    EXPECT_LT(recording("FAKE-1").last_call, recording("FAKE-5").last_call);
    EXPECT_LT(recording("FAKE-5").last_call, recording("FAKE-7").last_call);
    // The master's own step still decides the result.
    EXPECT_EQ(Zk_Set_Parameters(77, 350, 7.0, no_text, 1, 0), 33012);
    // The master refuses with 33012, yet FAKE-5 still recorded one line for this second call.
    EXPECT_EQ(recording("FAKE-5").take().size(), 1u);
    // These are unhooked before the local counter goes out of scope, so no later recorded call
    // writes through a dangling pointer.
    for (const char* family : {"FAKE-1", "FAKE-5", "FAKE-7"}) recording(family).sequence = nullptr;
}

// The first close goes to the copy and returns its 1050, and the master drops its record of the
// handle all the same. The second close is then answered by the master with 1002, so the copy sees
// only one close.
TEST_F(Forwarding, closing_drops_the_record_so_a_second_close_is_the_masters) {
    recording("FAKE-1").results["Zk_Close_Driver"] = 1050;
    EXPECT_EQ(Zk_Close_Driver(handle), 1050);
    EXPECT_EQ(Zk_Close_Driver(handle), 1002);
    EXPECT_EQ(recording("FAKE-1").take().size(), 1u);
    // A handle in the copy's range that it never handed out is the master's.
    zk_u32 value = 0;
    // 1005 is in FAKE-1's range but was never handed out, so the master answers with 15002 and
    // nothing is forwarded.
    EXPECT_EQ(Zk_Get_DI(1005, 0, &value, 1), 15002);
    EXPECT_TRUE(recording("FAKE-1").take().empty());
}

TEST_F(Forwarding, missing_entry_points_are_never_called_and_say_why) {
    char function[ZK_TEXT_SIZE] = {}, message[ZK_TEXT_SIZE] = {};
    // 0xFFFF acts as a sentinel: a failed open must leave the handle unwritten.
    unsigned int seven = 0xFFFF;
    EXPECT_EQ(Zk_Init_Driver(&seven, "seven"), 23003);
    EXPECT_EQ(seven, 0xFFFFu);
    const char* const no_text = nullptr;
    EXPECT_EQ(recording("FAKE-7").take(), std::vector<std::string>{recorded_call(
                                              "Zk_Set_Parameters", std::make_tuple(0u, 350u, 0.0, no_text, 1, 0))})
        << "the language as the copy loaded, nothing else";
    // No handle is recorded for 7000, since the copy's Zk_Init_Driver never ran.
    EXPECT_EQ(context().subdriver_for(7000), nullptr);
    Zk_Get_ErrorMessage(23003, function, message);
    EXPECT_STREQ(message, "Zk_Init_Driver missing in libzorek_lyn36_FAKE-7.so");

    // A handle the copy holds (recorded here as its Zk_Init_Driver would).
    context().record_subdriver_handle(7000, context().subdrivers.at("FAKE-7").get());
    zk_u32 value = 0;
    // Zk_Get_DI is missing in this copy, so the master returns 15003 and the message names both
    // the export and the library file.
    EXPECT_EQ(Zk_Get_DI(7000, 0, &value, 1), 15003);
    Zk_Get_ErrorMessage(15003, function, message);
    EXPECT_STREQ(message, "Zk_Get_DI missing in libzorek_lyn36_FAKE-7.so");
    double f = 100, p = 0;
    // This call is not forwarded either: the final take holds only the two Zk_Get_Buffer_Status
    // lines.
    EXPECT_EQ(Zk_Config_Timing_Acquisition(7000, &f, &p), 3);
    int count = 0;
    EXPECT_EQ(Zk_Get_Buffer_Status(7000, &count), 0);

    // A close that cannot be passed on keeps the device the copy's.
    EXPECT_EQ(Zk_Close_Driver(7000), 1003);
    EXPECT_NE(context().subdriver_for(7000), nullptr);
    EXPECT_EQ(Zk_Get_Buffer_Status(7000, &count), 0);
    // Both status calls, before and after the failed close, reached the copy, so the handle stayed
    // forwarded.
    EXPECT_EQ(recording("FAKE-7").take(),
              (std::vector<std::string>{recorded_call("Zk_Get_Buffer_Status", std::make_tuple(7000u, &count)),
                                        recorded_call("Zk_Get_Buffer_Status", std::make_tuple(7000u, &count))}));
}

} // namespace

// Another thread opens the alias again while the copy is closing its handle
// (the copy hands out the same handle): the open came last, so the master
// keeps forwarding the handle to the copy.
TEST_F(Forwarding, an_open_while_the_copy_closes_the_handle_keeps_it_forwarded) {
    Recording& copy = recording("FAKE-1");
    int reopened = -1;
    unsigned int again = 0;
    // The hook runs on its own thread inside the copy's Zk_Close_Driver, after the close is
    // recorded. Resetting opened under the copy's mutex makes the reopen get base + 0 = 1000
    // again.
    copy.during["Zk_Close_Driver"] = [&] {
        {
            std::lock_guard lock(copy.mutex);
            copy.opened = 0; // the handle the close frees
        }
        // record() joins this thread before returning, so the reopen through the master finishes
        // while the close is still in progress.
        reopened = Zk_Init_Driver(&again, "one");
    };
    EXPECT_EQ(Zk_Close_Driver(handle), 0);
    // Cleared so the later close does not reopen a second time.
    copy.during.clear();
    EXPECT_EQ(reopened, 0);
    EXPECT_EQ(again, handle);
    copy.take();
    zk_u32 value = 0;
    // Zk_Get_DI on 1000 still goes to the copy: the reopen's record outlasts the close's removal.
    EXPECT_EQ(Zk_Get_DI(handle, 0, &value, 1), 0);
    EXPECT_EQ(copy.take(), std::vector<std::string>{recorded_call(
                               "Zk_Get_DI", std::make_tuple(handle, 0u, &value, 1u))});
    // So is its close.
    EXPECT_EQ(Zk_Close_Driver(handle), 0);
    EXPECT_EQ(copy.take().size(), 1u);
}
