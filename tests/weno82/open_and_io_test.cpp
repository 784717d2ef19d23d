// Opening, closing and the state of WENO-82 modules, digital input and
// output, single readings and the nine models, through the exports.
#include <thread>

#include "core/channel_codes.h"
#include "api/library_context.h"
#include "weno82_fixture.h"
#include "core/outside_libraries.h"

using channel_code::counter_code;
using channel_code::port_code;

namespace {

using namespace std::chrono_literals;

// stop_request is 5 bytes and clear_status is 13. An open must write them, in that order, as its
// last 18 bytes.
const Bytes stop_request = hex("80 00 00 00 00");
const Bytes clear_status = hex("83 08 00 00 00 00 00 00 00 00 00 00 00");

class Weno82Open : public Weno82Test {};

TEST_F(Weno82Open, opens_by_alias_stops_the_module_and_clears_its_status) {
    use_standard_modules();
    // state_of gives 1 for a module present but not open, 2 while open and 0 once it is unplugged.
    EXPECT_EQ(state_of("A1"), 1.0);
    const unsigned int handle = open("A1");
    const Bytes writes = host_writes("W1");
    ASSERT_GE(writes.size(), 18u);
    // Only the tail of the writes is compared, so the open may write other requests before these
    // two.
    EXPECT_EQ(Bytes(writes.end() - 18, writes.end()), stop_request + clear_status);
    EXPECT_EQ(state_of("A1"), 2.0);
    EXPECT_EQ(state_of("A2"), 1.0);
    EXPECT_EQ(Zk_Close_Driver(handle), 0);
    EXPECT_EQ(state_of("A1"), 1.0);

    // Unplugged, it is gone; plugged in again, it opens.
    ASSERT_EQ(zk_sim_remove_device("W1"), ZK_SIM_OK);
    unsigned int again = 0;
    // With the device removed, Init fails with 23054 and the alias falls to state 0.
    EXPECT_EQ(Zk_Init_Driver(&again, "A1"), 23054);
    EXPECT_EQ(state_of("A1"), 0.0);
    ASSERT_EQ(zk_sim_add_module("{model: weno-8257a, serial: W1}"), ZK_SIM_OK) << zk_sim_refusal();
    EXPECT_EQ(Zk_Init_Driver(&again, "A1"), 0);
    // After the module is plugged in again, the open hands back the same handle number as before.
    EXPECT_EQ(again, handle);
}

TEST_F(Weno82Open, a_module_left_streaming_is_stopped_at_open) {
    use_standard_modules();
    uint32_t count = 0;
    ASSERT_EQ(ftd2xx_library().FT_CreateDeviceInfoList(&count), FT_OK);
    FT_HANDLE left = nullptr;
    ASSERT_EQ(ftd2xx_library().FT_Open(0, &left), FT_OK);
    // A raw D2XX session writes a start and closes without a stop, so W1 is left streaming with no
    // driver.
    Bytes start = hex("91 00 00 00 00");
    uint32_t written = 0;
    ASSERT_EQ(ftd2xx_library().FT_Write(left, start.data(), 5, &written), FT_OK);
    ASSERT_EQ(ftd2xx_library().FT_Close(left), FT_OK);
    // The pause gives the module time to start before its state is read.
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(model("W1", "streaming"), 1);

    const unsigned int handle = open("A1");
    EXPECT_EQ(model("W1", "streaming"), 0);
    zk_u32 value = 9;
    set_model("W1", "di", 1);
    // The DI read gets the module's reply rather than a stream record, because the open stopped
    // the stream.
    EXPECT_EQ(Zk_Get_DI(handle, 0, &value, 1), 0) << "a reply, not a record";
    EXPECT_EQ(value, 1u);
}

TEST_F(Weno82Open, an_occupied_module_refuses_and_a_failed_open_holds_nothing) {
    use_standard_modules();
    uint32_t count = 0;
    ASSERT_EQ(ftd2xx_library().FT_CreateDeviceInfoList(&count), FT_OK);
    FT_HANDLE other = nullptr;
    ASSERT_EQ(ftd2xx_library().FT_Open(0, &other), FT_OK);
    unsigned int handle = 0;
    // Another D2XX handle already holds the interface, so Init fails with 23902. The state stays 2
    // because the other session still has it open.
    EXPECT_EQ(Zk_Init_Driver(&handle, "A1"), 23902);
    EXPECT_EQ(state_of("A1"), 2.0);
    ASSERT_EQ(ftd2xx_library().FT_Close(other), FT_OK);

    // A write that fails once the interface is open: the open fails and lets it go.
    ASSERT_EQ(zk_sim_fail("FT_Write", "W1", 2, FT_IO_ERROR), ZK_SIM_OK);
    EXPECT_EQ(Zk_Init_Driver(&handle, "A1"), 23902);
    // The state back at 1 shows the failed open closed the interface, so the next Init can open
    // it.
    EXPECT_EQ(state_of("A1"), 1.0) << "the interface was closed again";
    EXPECT_EQ(Zk_Init_Driver(&handle, "A1"), 0);
}

TEST_F(Weno82Open, a_failing_ft_close_is_reported_and_the_module_is_closed_all_the_same) {
    use_standard_modules();
    const unsigned int handle = open("A1");
    ASSERT_EQ(zk_sim_fail("FT_Close", "W1", 1, FT_IO_ERROR), ZK_SIM_OK) << zk_sim_refusal();
    uint64_t closes_before = 0;
    ASSERT_EQ(zk_sim_call_count("FT_Close", &closes_before), ZK_SIM_OK);

    // FT_Close fails once, so the close reports 1902 with the D2XX function and status in its
    // message.
    EXPECT_EQ(Zk_Close_Driver(handle), 1902);
    EXPECT_EQ(error_message(1902), std::make_pair(std::string("Zk_Close_Driver"),
                                                  std::string("chyba FTDI D2XX func:FT_Close ft_status:4")));
    // The handle is dropped even though FT_Close failed: a second close gets 1050, and removing
    // the context calls FT_Close no further time.
    EXPECT_EQ(Zk_Close_Driver(handle), 1050) << "closed";
    remove_library_context();
    uint64_t closes = 0;
    ASSERT_EQ(zk_sim_call_count("FT_Close", &closes), ZK_SIM_OK);
    EXPECT_EQ(closes, closes_before + 1) << "the handle was forgotten, never closed again";
}

TEST_F(Weno82Open, a_failing_d2xx_version_query_is_902_naming_it) {
    use_standard_modules();
    int library = 0, driver = 0;
    ASSERT_EQ(Zk_Driver_Version(&library, &driver, 1), 0);
    // The driver version 211 comes from the simulated D2XX library. Making FT_GetLibraryVersion
    // fail turns the same call into 8902.
    EXPECT_EQ(driver, 211);

    ASSERT_EQ(zk_sim_fail("FT_GetLibraryVersion", nullptr, 1, FT_IO_ERROR), ZK_SIM_OK) << zk_sim_refusal();
    EXPECT_EQ(Zk_Driver_Version(&library, &driver, 1), 8902);
    EXPECT_EQ(error_message(8902),
              std::make_pair(std::string("Zk_Driver_Version"),
                             std::string("chyba FTDI D2XX func:FT_GetLibraryVersion ft_status:4")));
}

TEST_F(Weno82Open, alias_parameters_are_checked_before_anything_is_taken) {
    // Each row gives the parameters the alias sets, the ids it reports as missing, and the result
    // expected from Init.
    struct Case {
        const char* what;
        std::vector<Parameter> parameters;
        std::vector<int> missing;
        int result;
    } cases[] = {
        {"no parameter 0", {}, {0}, 23009},
        {"init mode set, a delay missing", {{0, 1, "", 1}}, {74}, 23009},
        {"init mode set, a delay of 300", {{0, 1, "", 1}, {75, 300, "", 1}}, {}, 23011},
        {"init mode set, a delay of -1", {{0, 1, "", 1}, {71, -1, "", 1}}, {}, 23011},
        {"init mode clear, a delay missing", {}, {74}, 0},
        {"init mode set, delays in range", {{0, 1, "", 1}, {75, 127, "", 1}}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both lists are set before use_modules builds the modules, and the context is removed at
        // the end of each row, so every row opens afresh.
        alias_parameters = c.parameters;
        missing_alias_parameters = c.missing;
        use_modules({{"weno-8257a", "WENO-8257A", "B3C09140", "W1", "A1"}});
        unsigned int handle = 0;
        EXPECT_EQ(Zk_Init_Driver(&handle, "A1"), c.result);
        // A refused open leaves the alias at state 1 and an accepted one at 2.
        EXPECT_EQ(state_of("A1"), c.result ? 1.0 : 2.0);
        if (c.result == 0) {
            double number = 0;
            int type = 0;
            ASSERT_EQ(Zk_Get_Parameters(handle, 75, &number, nullptr, &type), 0);
            // Id 75 reads 3, the type's own value, when the alias sets nothing, and 127 in the
            // only other accepted row.
            EXPECT_EQ(number, c.parameters.empty() ? 3 : 127);
        }
        remove_library_context();
    }
}

TEST_F(Weno82Open, a_reload_keeps_an_open_module_and_its_own_alias_reopens_it) {
    use_standard_modules();
    const unsigned int handle = open("A1");
    clear_logs();
    unsigned int count = 0;
    // Counting devices reloads the list without touching the open module: no write, and the state
    // stays 2.
    EXPECT_EQ(Zk_Get_Number_Of_Devices(&count), 0);
    EXPECT_EQ(state_of("A1"), 2.0);
    EXPECT_TRUE(host_writes("W1").empty());
    // Opening the same alias again returns the existing handle but repeats the stop and clear
    // requests.
    EXPECT_EQ(open("A1"), handle);
    EXPECT_EQ(state_of("A1"), 2.0);
    EXPECT_EQ(host_writes("W1"), stop_request + clear_status);
}

TEST_F(Weno82Open, digital_inputs_and_outputs_reach_the_module) {
    use_standard_modules();
    const unsigned int handle = open("A1");
    set_model("W1", "di", 2);
    zk_u32 values[2] = {7, 7};
    EXPECT_EQ(Zk_Get_DI(handle, 0, values, 1), 0);
    EXPECT_EQ(values[0], 2u);
    const zk_u32 one = 1;
    EXPECT_EQ(Zk_Set_DO(handle, 0, &one, 1), 0);
    EXPECT_EQ(model("W1", "do"), 1);
    const zk_u32 zero = 0;
    EXPECT_EQ(Zk_Set_DO(handle, 0, &zero, 1), 0);
    EXPECT_EQ(model("W1", "do"), 0);
    // The module has one port, so port 1 is refused with 15005. Writing two values to it is
    // refused with 32005.
    EXPECT_EQ(Zk_Get_DI(handle, 1, values, 1), 15005) << "one port";
    EXPECT_EQ(info_text(handle), "WENO-8257A  V1.0");
    EXPECT_EQ(info_text(open("A2")), "WENO-8283CE V1.0");
    EXPECT_EQ(Zk_Set_DO(handle, 0, values, 2), 32005);
}

TEST_F(Weno82Open, single_readings_use_the_configuration_the_module_holds) {
    use_standard_modules();
    const unsigned int handle = open("A1");
    zk_u32 values[3] = {};
    // A reading with no list is refused with 21103 before anything is sent.
    EXPECT_EQ(Zk_Get_SingleAcquisition(handle, values, 2), 21103) << "no list";
    configure(handle, {{5, 2}, {2, 0}});
    // The buffer has room for three values but the list has two, so the third value must stay
    // zero.
    ASSERT_EQ(Zk_Get_SingleAcquisition(handle, values, 3), 0);
    // Self-describing: input << 12 | number of earlier readings.
    EXPECT_EQ(values[0] >> 12, 0u) << "words 0 and 1 of the power-up record: inputs 0 and 1";
    EXPECT_EQ(values[1] >> 12, 1u);
    EXPECT_EQ(values[2], 0u) << "nothing past the list";

    ASSERT_EQ(Zk_Start_Acquisition(handle, 1), 0);
    ASSERT_EQ(Zk_Get_SingleAcquisition(handle, values, 2), 0);
    // After a mode-1 start, each value holds its entry's input above bit 12 and 1, the count of
    // earlier readings, below.
    EXPECT_EQ(values[0], 5u << 12 | 1);
    EXPECT_EQ(values[1], 2u << 12 | 1);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);

    // Counters and the port: counter 256 set by the mode-1 start, the DI byte.
    configure(handle, {{counter_code(0), 0x0500}, {port_code(0), 0}, {7, 5}});
    set_model("W1", "di", 3);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 1), 0);
    ASSERT_EQ(Zk_Get_SingleAcquisition(handle, values, 3), 0);
    EXPECT_EQ(values[0], 0x0500u);
    EXPECT_EQ(values[1], 3u);
    // The counter reads its 0x0500 back unchanged, the port reads di 3, and input 7 shows 2
    // earlier readings.
    EXPECT_EQ(values[2], 7u << 12 | 2);
}

TEST_F(Weno82Open, every_model_opens_reads_its_inputs_and_closes) {
    use_modules(every_model());
    for (const ModuleEntry& m : every_model()) {
        SCOPED_TRACE(m.type);
        char text[ZK_TEXT_SIZE] = "";
        int type = 0;
        ASSERT_EQ(Zk_Get_Info_DeviceName(m.alias.c_str(), 1, nullptr, text, &type), 0);
        EXPECT_STREQ(text, m.type);
        const unsigned int handle = open(m.alias);
        // Types containing 8283 have 16 inputs and the others have 8.
        const zk_u32 inputs = std::string(m.type).find("8283") != std::string::npos ? 16 : 8;
        std::vector<std::pair<zk_u32, zk_u32>> list;
        // The list runs from the last input down to 0. Each values[i] >> 12 is still i, so a
        // reading with no start reports power-up positions rather than the inputs in the list.
        for (zk_u32 i = 0; i < inputs; ++i) list.push_back({inputs - 1 - i, 0});
        configure(handle, list);
        std::vector<zk_u32> values(inputs);
        ASSERT_EQ(Zk_Get_SingleAcquisition(handle, values.data(), inputs), 0);
        for (zk_u32 i = 0; i < inputs; ++i) EXPECT_EQ(values[i] >> 12, i) << "the power-up positions";
        // An input number equal to the module's input count is refused with 3107.
        EXPECT_EQ(Zk_Config_Acquisition(handle, inputs, 0, 0, 1), 3107);
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
        // Once closed, every model returns to state 1.
        EXPECT_EQ(state_of(m.alias), 1.0);
    }
}

} // namespace
