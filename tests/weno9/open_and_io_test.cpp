// The WENO-9322 through the exports while idle: open and close, the
// interfaces' set-up, digital input and output, information, single readings
// and what the module refuses.
#include <functional>
#include <thread>

#include "core/channel_codes.h"
#include "core/outside_libraries.h"
#include "weno9_fixture.h"

using channel_code::counter_code;

namespace {

using Weno9Open = Weno9Test;

// The events of a log, without the reads.
std::vector<uint32_t> kinds_of(const std::vector<ZkSimInterfaceEvent>& log) {
    std::vector<uint32_t> kinds;
    for (const ZkSimInterfaceEvent& event : log)
        if (event.kind != ZK_SIM_EVENT_DELIVERED) kinds.push_back(event.kind);
    return kinds;
}

TEST_F(Weno9Open, opens_both_interfaces_sets_them_up_and_stops_a_stream) {
    use_module("values: self-describing, stream_left_running: 1");
    clear_logs();
    const unsigned int handle = open_module();
    const Bytes writes = control_writes();
    const Bytes stop = hex("F8 10 50 18 12 00 00 F7 0A 08 F9");
    ASSERT_GE(writes.size(), stop.size());
    EXPECT_EQ(Bytes(writes.begin(), writes.begin() + static_cast<std::ptrdiff_t>(stop.size())), stop)
        << "the first packet stops the stream";
    EXPECT_EQ(model("streaming"), 0);

    EXPECT_EQ(kinds_of(events(control_serial)), (std::vector<uint32_t>{ZK_SIM_EVENT_OPEN, ZK_SIM_EVENT_FLOW,
                                                                       ZK_SIM_EVENT_HOST_WRITE}));
    EXPECT_EQ(kinds_of(events(data_serial)),
              (std::vector<uint32_t>{ZK_SIM_EVENT_OPEN, ZK_SIM_EVENT_FLOW, ZK_SIM_EVENT_BIT_MODE, ZK_SIM_EVENT_CLOSE,
                                     ZK_SIM_EVENT_OPEN}));
    for (const std::string& serial : {control_serial, data_serial}) EXPECT_EQ(sim_get(serial, "flow"), 0x0100);
    EXPECT_EQ(sim_get(data_serial, "bit_mask"), 0xFF);
    EXPECT_EQ(sim_get(data_serial, "bit_mode"), 0x40) << "kept across the reopen";

    EXPECT_EQ(state_of("W9"), 2.0);
    EXPECT_EQ(Zk_Close_Driver(handle), 0);
    EXPECT_EQ(state_of("W9"), 1.0);

    ASSERT_EQ(zk_sim_remove_device(module_serial.c_str()), ZK_SIM_OK) << zk_sim_refusal();
    unsigned int again = 0;
    EXPECT_EQ(Zk_Init_Driver(&again, "W9"), 23054);
}

// The sequence number of an interface's last close.
uint64_t last_close(const std::vector<ZkSimInterfaceEvent>& log) {
    uint64_t sequence = 0;
    for (const ZkSimInterfaceEvent& event : log)
        if (event.kind == ZK_SIM_EVENT_CLOSE) sequence = event.sequence;
    return sequence;
}

// The data interface closes before the control interface that runs it,
// idle or streaming.
TEST_F(Weno9Open, a_close_takes_the_data_interface_before_the_control_interface) {
    use_module();
    for (const zk_u32 mode : {0u, 2u}) {
        SCOPED_TRACE(mode);
        const unsigned int handle = open_module();
        if (mode != 0) {
            configure(handle, {{1, 0}}, 50000);
            ASSERT_EQ(Zk_Start_Acquisition(handle, mode), 0);
        }
        clear_logs();
        ASSERT_EQ(Zk_Close_Driver(handle), 0);
        const uint64_t data = last_close(events(data_serial)), control = last_close(events(control_serial));
        ASSERT_NE(data, 0u);
        ASSERT_NE(control, 0u);
        EXPECT_LT(data, control);
    }
}

TEST_F(Weno9Open, inputs_outputs_items_and_text_reach_the_module) {
    use_module();
    const unsigned int handle = open_module();
    set_model("di", 5);
    zk_u32 di[2] = {9, 9};
    EXPECT_EQ(Zk_Get_DI(handle, 0, di, 1), 0);
    EXPECT_EQ(di[0], 5u);
    const zk_u32 two = 2;
    EXPECT_EQ(Zk_Set_DO(handle, 0, &two, 1), 0);
    EXPECT_EQ(model("do"), 2);

    for (const int item : {2101, 2010}) {
        double number = 0;
        int type = 0;
        EXPECT_EQ(Zk_Get_Info_DeviceType("WENO-9322", item, &number, nullptr, &type), 0);
        EXPECT_EQ(number, 4.0) << item;
    }
    const std::string text = info_text(handle);
    ASSERT_EQ(text.size(), 8u * 17);
    for (size_t line = 0; line < 8; ++line) EXPECT_EQ(text[line * 17 + 16], '\n');
    EXPECT_EQ(text.substr(0, 9), "WENO-9322");
}

TEST_F(Weno9Open, an_idle_single_reading_programs_the_listed_ranges_first) {
    use_module();
    const unsigned int handle = open_module();
    configure(handle, {{2, 1}, {0, 3}});
    clear_logs();
    zk_u32 values[2] = {};
    ASSERT_EQ(Zk_Get_SingleAcquisition(handle, values, 2), 0);
    EXPECT_EQ(values[0] >> 12, 2u << 2 | 1u) << "input 2, range 1";
    EXPECT_EQ(values[1] >> 12, 0u << 2 | 3u) << "input 0, range 3";
    EXPECT_EQ(register_writes(), (std::vector<RegisterWrite>{{18, 1}, {16, 3}, {80, 1}}));
}

TEST_F(Weno9Open, another_process_on_the_data_interface_leaves_nothing_open) {
    use_module();
    uint32_t count = 0;
    ASSERT_EQ(ftd2xx_library().FT_CreateDeviceInfoList(&count), FT_OK);
    std::vector<FT_DEVICE_LIST_INFO_NODE> list(count);
    ASSERT_EQ(ftd2xx_library().FT_GetDeviceInfoList(list.data(), &count), FT_OK);
    int data_index = -1;
    for (uint32_t i = 0; i < count; ++i)
        if (data_serial == list[i].SerialNumber) data_index = static_cast<int>(i);
    ASSERT_GE(data_index, 0);
    FT_HANDLE other = nullptr;
    ASSERT_EQ(ftd2xx_library().FT_Open(data_index, &other), FT_OK);

    unsigned int handle = 0;
    EXPECT_EQ(Zk_Init_Driver(&handle, "W9"), 23902);
    EXPECT_EQ(kinds_of(events(control_serial)), (std::vector<uint32_t>{ZK_SIM_EVENT_OPEN, ZK_SIM_EVENT_CLOSE}))
        << "the control interface was let go";
    ASSERT_EQ(ftd2xx_library().FT_Close(other), FT_OK);

    // A failure after both are open lets both go.
    ASSERT_EQ(zk_sim_fail("FT_SetBitMode", data_serial.c_str(), 1, FT_IO_ERROR), ZK_SIM_OK) << zk_sim_refusal();
    EXPECT_EQ(Zk_Init_Driver(&handle, "W9"), 23902);
    EXPECT_EQ(state_of("W9"), 1.0);
    EXPECT_EQ(Zk_Init_Driver(&handle, "W9"), 0);
}

// Callers' mistakes: the code, and nothing written to the module.
struct Refusal {
    const char* what;
    std::vector<std::pair<zk_u32, zk_u32>> list; // configured first, each expected to pass
    std::function<int(unsigned int)> call;
    int expected;
};

TEST_F(Weno9Open, refused_calls_write_nothing) {
    use_module();
    const unsigned int handle = open_module();
    const zk_u32 value = 1;
    zk_u32 values[4] = {};
    // Rows without a list come first: only a stop clears one.
    const std::vector<Refusal> refusals = {
        {"single reading without a list", {},
         [&](unsigned int h) { return Zk_Get_SingleAcquisition(h, values, 1); }, 21103},
        {"input 4", {}, [](unsigned int h) { return Zk_Config_Acquisition(h, 4, 0, 0, 1); }, 3107},
        {"code 256", {}, [](unsigned int h) { return Zk_Config_Acquisition(h, counter_code(0), 0, 0, 1); }, 3107},
        {"range 4", {}, [](unsigned int h) { return Zk_Config_Acquisition(h, 0, 4, 0, 1); }, 3108},
        {"five entries", {}, [](unsigned int h) { return Zk_Config_Acquisition(h, 0, 0, 0, 5); }, 3109},
        {"DI port 1", {}, [&](unsigned int h) { return Zk_Get_DI(h, 1, values, 1); }, 15005},
        {"DO port 1", {}, [&](unsigned int h) { return Zk_Set_DO(h, 1, &value, 1); }, 32005},
        {"DO without values", {}, [](unsigned int h) { return Zk_Set_DO(h, 0, nullptr, 1); }, 32010},
        {"counters", {}, [&](unsigned int h) { return Zk_Get_Counter(h, 0, values, 1, 0); }, 0},
        {"AO", {}, [&](unsigned int h) { return Zk_Set_AO(h, 0, &value, 1); }, 0},
        {"scan counter", {}, [](unsigned int h) { return Zk_Config_ScanCounter(h, 0, 0); }, 0},
        {"register", {}, [&](unsigned int h) {
             int v = 0;
             return Zk_Read_PCIReg(h, 0, &v);
         },
         0},
        {"single reading of a half-set list", {},
         [&](unsigned int h) {
             Zk_Config_Acquisition(h, 0, 0, 1, 2);
             return Zk_Get_SingleAcquisition(h, values, 2);
         },
         21111},
        {"input twice", {{1, 0}}, [](unsigned int h) { return Zk_Config_Acquisition(h, 1, 2, 1, 2); }, 3110},
        {"mode 0", {{0, 0}}, [](unsigned int h) { return Zk_Start_Acquisition(h, 0); }, 34102},
        {"mode 3", {{0, 0}}, [](unsigned int h) { return Zk_Start_Acquisition(h, 3); }, 34102},
        {"mode 2 without frequency", {{0, 0}}, [](unsigned int h) { return Zk_Start_Acquisition(h, 2); }, 34105},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        configure(handle, r.list);
        clear_logs();
        const int result = r.call(handle);
        if (r.expected == 0) EXPECT_EQ(result % 1000, 3) << result;
        else EXPECT_EQ(result, r.expected);
        EXPECT_TRUE(register_writes().empty());
        EXPECT_TRUE(control_writes().empty());
    }
}

// The start and an idle single reading check the list alike: a reading must
// not program a range the list names twice and hand back a conversion of it.
TEST_F(Weno9Open, an_input_that_came_back_from_a_longer_list_is_refused_at_start_and_reading) {
    use_module();
    const unsigned int handle = open_module();
    configure(handle, {{0, 0}, {1, 0}, {2, 1}}, 50000);
    ASSERT_EQ(Zk_Config_Acquisition(handle, 2, 3, 0, 1), 0);
    ASSERT_EQ(Zk_Config_Acquisition(handle, 3, 0, 1, 3), 0) << "index 2 still holds input 2";
    clear_logs();
    zk_u32 values[3] = {7, 7, 7};
    EXPECT_EQ(Zk_Get_SingleAcquisition(handle, values, 3), 21110);
    EXPECT_EQ(values[0], 7u);
    EXPECT_TRUE(register_writes().empty());
    EXPECT_EQ(Zk_Start_Acquisition(handle, 2), 34110);
    EXPECT_TRUE(register_writes().empty());
    EXPECT_EQ(model("streaming"), 0);
}

// A reply knob spoils one reply; the request after it works. A reply later
// than the read time-out and the purge after it comes last: the module
// answers in order, so it would answer the next request.
TEST_F(Weno9Open, a_spoilt_reply_is_901_and_the_next_request_works) {
    use_module();
    const unsigned int handle = open_module();
    set_model("di", 6);
    set_model("reply_error_index", 7);
    const std::vector<std::pair<std::string, double>> knobs = {
        {"reply_missing", 1}, {"reply_cut_after", 4}, {"reply_bad_checksum", 1},
        {"reply_garbage", 8}, {"reply_error_type", 2},
    };
    ASSERT_EQ(Zk_Set_Parameters(0, 350, 1, nullptr, 1, 0), 0) << "English texts";
    for (const auto& [knob, value] : knobs) {
        SCOPED_TRACE(knob);
        set_model(knob.c_str(), value);
        zk_u32 di = 0;
        EXPECT_EQ(Zk_Get_DI(handle, 0, &di, 1), 15901);
        if (knob == "reply_error_type") {
            EXPECT_EQ(error_message(15901).second, "received error micropacket type:2 index:7");
        }
        di = 0;
        EXPECT_EQ(Zk_Get_DI(handle, 0, &di, 1), 0);
        EXPECT_EQ(di, 6u);
    }
    set_model("reply_late_ms", 60000);
    zk_u32 di = 0;
    EXPECT_EQ(Zk_Get_DI(handle, 0, &di, 1), 15901);
}

// The module has no interval timer: the call is refused and nothing handed back.
TEST_F(Weno9Open, the_interval_timer_is_error_3) {
    use_module();
    const unsigned int handle = open_module();
    double frequency = 5e-324, period = 0;
    EXPECT_EQ(Zk_Config_IRQTimer(handle, &frequency, &period), 6003);
    EXPECT_EQ(frequency, 5e-324);
    EXPECT_EQ(period, 0.0);
}

// Replies that come after their requests gave up, and after the purges that
// followed, stand before the next request's own reply: each is discarded, so
// every later read answers with its own value. The module's clock stands
// still while the late replies are due and moves on to deliver them.
TEST_F(Weno9Open, replies_that_come_requests_late_answer_no_later_request) {
    use_module();
    const unsigned int handle = open_module();
    set_model("manual_clock", 1);
    for (int late = 1; late <= 3; ++late) {
        SCOPED_TRACE(testing::Message() << late << " requests late");
        set_model("reply_late_ms", 1);
        for (int k = 1; k <= late; ++k) {
            set_model("di", k); // what the late reply of this request carries
            zk_u32 di = 0;
            EXPECT_EQ(Zk_Get_DI(handle, 0, &di, 1), 15901) << "request " << k;
        }
        set_model("advance_us", 2000); // the late replies reach the host now
        for (const zk_u32 value : {9u, 10u, 11u}) {
            set_model("di", value);
            zk_u32 di = 0;
            EXPECT_EQ(Zk_Get_DI(handle, 0, &di, 1), 0);
            EXPECT_EQ(di, value);
        }
    }
}

} // namespace
