// Timed acquisition of WENO-82 modules through the exports: the upload, the
// frames, calls during the stream, and how a stream ends.
#include <thread>

#include "core/channel_codes.h"
#include "weno82_fixture.h"
#include "../support/wait_until.h"

using channel_code::counter_code;
using channel_code::port_code;

namespace {

using namespace std::chrono_literals;

// [analog 3 r0, counter 256 setting 0x1234, DI 512], 1000 Hz, default delays, on the wire.
const Bytes upload_8 = hex(
    "85 00 03 00 00 01 00 03 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 00 0D 07 00 01 00 04 03 02 01 "
    "00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 03 00 08 00");
const std::vector<std::pair<zk_u32, zk_u32>> a3_c256_di = {{3, 0}, {counter_code(0), 0x1234}, {port_code(0), 0}};

class Weno82Streaming : public Weno82Test {
protected:
    // The frames' record numbers (low 12 bits of the first sample) are consecutive from first.
    static void expect_consecutive(const std::vector<zk_u32>& samples, size_t width, unsigned first) {
        ASSERT_GE(samples.size(), width);
        for (size_t f = 0; f < samples.size() / width; ++f)
            ASSERT_EQ(samples[f * width] & 0xFFF, (first + f) & 0xFFF) << "frame " << f;
    }
};

TEST_F(Weno82Streaming, streams_complete_frames_at_the_requested_rate) {
    use_standard_modules();
    const unsigned int handle = open("A1");
    set_model("W1", "di", 2);
    set_model("W1", "counter0", 0x1000);
    configure(handle, a3_c256_di, 1000);
    clear_logs();
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    wait_until([&] { return requests_of(host_writes("W1")).size() >= 4; }, "the stream's start");
    EXPECT_EQ(requests_of(host_writes("W1")),
              (std::vector<Bytes>{upload_8, hex("82 00 00 00 00"), hex("84 00 00 00 00"), hex("91 00 00 00 00")}));

    // Calls during the stream do not disturb it.
    const zk_u32 one = 1;
    EXPECT_EQ(Zk_Set_DO(handle, 0, &one, 1), 0);
    EXPECT_EQ(state_of("A1"), 2.0);
    zk_u32 di = 9;
    EXPECT_EQ(Zk_Get_DI(handle, 0, &di, 1), 15100) << "parameter 14 is 0";
    zk_u32 values[3];
    EXPECT_EQ(Zk_Get_SingleAcquisition(handle, values, 3), 21100);

    const std::vector<zk_u32> samples = drain(handle, 3 * 1000);
    ASSERT_EQ(samples.size(), 3u * 1000);
    expect_consecutive(samples, 3, 1);
    EXPECT_EQ(samples[0], 0x3001u) << "the first frame is dropped: this is record 1";
    EXPECT_EQ(samples[1], 0x1001u) << "the counter advances with every record";
    EXPECT_EQ(samples[2], 2u);
    EXPECT_EQ(model("W1", "do"), 1);

    clear_logs();
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    EXPECT_EQ(requests_of(host_writes("W1")), (std::vector<Bytes>{hex("80 00 00 00 00"), hex("82 00 00 00 00")}));
    int count = 0;
    EXPECT_EQ(Zk_Get_Buffer_Status(handle, &count), 10101);

    // The digital inputs in every record: DI reads come from the stream.
    ASSERT_EQ(Zk_Set_Parameters(handle, 14, 1, nullptr, 1, 0), 0);
    set_model("W1", "di", 3);
    configure(handle, {{0, 0}}, 1000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    drain(handle, 10);
    EXPECT_EQ(Zk_Get_DI(handle, 0, &di, 1), 0);
    EXPECT_EQ(di, 3u);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
}

// Until the run fails, and then with its error; the loop bounds a driver that
// never notices. The samples taken before the failure come first: a test
// thread late to silence the module lets a few more in. They are taken on
// the way, into *taken.
int run_result(unsigned int handle, std::vector<zk_u32>* taken = nullptr) {
    int count = 0, result = 0;
    std::vector<zk_u32> samples;
    wait_until(
        [&] {
            if ((result = Zk_Get_Buffer_Status(handle, &count)) != 0) return true;
            samples.resize(size_t(count));
            int received = 0;
            if (count > 0 && Zk_Get_Buffer_Data(handle, samples.data(), unsigned(count), &received) == 0 && taken)
                taken->insert(taken->end(), samples.begin(), samples.begin() + received);
            return false;
        },
        "the run's failure");
    return result;
}

TEST_F(Weno82Streaming, digital_inputs_during_a_run_follow_the_runs_own_setting) {
    use_standard_modules();
    const unsigned int handle = open("A1");
    set_model("W1", "di", 3);
    struct Case {
        double at_start, mid_run;
        int result;
        zk_u32 value;
    } cases[] = {
        {0, 1, 15100, 0}, // the records carry no inputs, whatever 14 says now
        {1, 0, 0, 3},     // they do
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "parameter 14: " << c.at_start << " at the start, then " << c.mid_run);
        ASSERT_EQ(Zk_Set_Parameters(handle, 14, c.at_start, nullptr, 1, 0), 0);
        configure(handle, {{0, 0}}, 1000);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        ASSERT_EQ(drain(handle, 10).size(), 10u);
        ASSERT_EQ(Zk_Set_Parameters(handle, 14, c.mid_run, nullptr, 1, 0), 0);
        zk_u32 di = 9;
        EXPECT_EQ(Zk_Get_DI(handle, 0, &di, 1), c.result);
        EXPECT_EQ(di, c.value);
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    }

    // A run whose records carry the inputs has none to tell before its first
    // record: not even after it failed without one.
    ASSERT_EQ(Zk_Set_Parameters(handle, 14, 1, nullptr, 1, 0), 0);
    set_model("W1", "mute_stream", 1);
    configure(handle, {{0, 0}}, 1000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    zk_u32 di = 9;
    EXPECT_EQ(Zk_Get_DI(handle, 0, &di, 1), 15100);
    EXPECT_EQ(run_result(handle), 10900);
    EXPECT_EQ(Zk_Get_DI(handle, 0, &di, 1), 15100);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 37900);
}

TEST_F(Weno82Streaming, a_module_that_goes_quiet_ends_the_run_with_a_time_out) {
    use_standard_modules();
    const unsigned int handle = open("A1");
    // The slowest rate (a record every 33 ms) spans several of the module's
    // scaled read time-outs (100 ms) without ending the run.
    configure(handle, {{0, 0}}, 1);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    const std::vector<zk_u32> slow = drain(handle, 12);
    ASSERT_EQ(slow.size(), 12u);
    expect_consecutive(slow, 1, 1);

    set_model("W1", "mute_stream", 1);
    std::vector<zk_u32> all = slow;
    EXPECT_EQ(run_result(handle, &all), 10900);
    expect_consecutive(all, 1, 1);
    EXPECT_EQ(error_message(10900), std::make_pair(std::string("Zk_Get_Buffer_Status"), std::string("continuous data timeout")));
    EXPECT_EQ(model("W1", "streaming"), 0) << "stopped once the run ended";
    std::vector<zk_u32> samples(100);
    int received = 0;
    EXPECT_EQ(Zk_Get_Buffer_Data(handle, samples.data(), 100, &received), 9900);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 37900);
    EXPECT_EQ(error_message(37900).second, "continuous data timeout");

    // Muting lasts one stream: the next run streams.
    configure(handle, {{0, 0}}, 1000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    EXPECT_EQ(drain(handle, 20).size(), 20u);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
}

TEST_F(Weno82Streaming, the_rate_handed_back_is_the_modules_own_and_comes_back_unchanged) {
    use_standard_modules();
    const unsigned int handle = open("A1");
    // [a0 r0]: 25 us a sequence, 30.5 Hz to 40 kHz; the timer counts ticks of 0.5 us.
    struct Case {
        double requested;
        unsigned timer;
    } cases[] = {
        {1000, 2000},    {3000, 666},  {12345.6, 162}, {33333, 60},
        {1e6, 50},       {40000, 50},  {7, 65535},     {30.5, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requested << " Hz");
        const double rate = 2e6 / c.timer;
        double frequency = c.requested, period = 0;
        configure(handle, {{0, 0}});
        ASSERT_EQ(Zk_Config_Timing_Acquisition(handle, &frequency, &period), 0);
        EXPECT_DOUBLE_EQ(frequency, rate);
        const double handed_back = frequency;
        period = 0;
        ASSERT_EQ(Zk_Config_Timing_Acquisition(handle, &frequency, &period), 0);
        EXPECT_EQ(frequency, handed_back) << "resubmitted, it programs the same timer";

        clear_logs();
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        const Bytes upload = requests_of(host_writes("W1")).front();
        // The timer at payload bytes 18-21, as nibbles.
        const Bytes timer{static_cast<uint8_t>(c.timer & 0xF), static_cast<uint8_t>(c.timer >> 4 & 0xF),
                          static_cast<uint8_t>(c.timer >> 8 & 0xF), static_cast<uint8_t>(c.timer >> 12)};
        EXPECT_EQ(Bytes(upload.begin() + 5 + 18, upload.begin() + 5 + 22), timer);
        ASSERT_EQ(drain(handle, 1).size(), 1u) << "streaming";
        EXPECT_DOUBLE_EQ(model("W1", "record_rate"), handed_back) << "the module's clock runs at the rate handed back";
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    }
}

TEST_F(Weno82Streaming, replies_and_records_that_come_in_pieces_are_read_whole) {
    use_standard_modules();
    const unsigned int narrow = open("A1");
    const unsigned int wide = open("A2");
    for (const double seed : {1.0, 2.0, 77.0}) {
        SCOPED_TRACE(testing::Message() << "split seed " << seed);
        set_model("W1", "split_seed", seed);
        set_model("W2", "split_seed", seed);
        set_model("W1", "di", 2);
        EXPECT_EQ(info_text(narrow), "WENO-8257A  V1.0");
        zk_u32 di = 9;
        EXPECT_EQ(Zk_Get_DI(narrow, 0, &di, 1), 0);
        EXPECT_EQ(di, 2u);

        configure(narrow, a3_c256_di, 2000);
        configure(wide, {{15, 5}, {0, 0}}, 2000);
        ASSERT_EQ(Zk_Start_Acquisition(narrow, 2), 0);
        ASSERT_EQ(Zk_Start_Acquisition(wide, 2), 0);
        const std::vector<zk_u32> frames = drain(narrow, 3 * 400);
        ASSERT_EQ(frames.size(), 3u * 400);
        expect_consecutive(frames, 3, 1);
        EXPECT_EQ(frames[2], 2u) << "the inputs";
        const std::vector<zk_u32> pairs = drain(wide, 2 * 400);
        ASSERT_EQ(pairs.size(), 2u * 400);
        expect_consecutive(pairs, 2, 1);
        EXPECT_EQ(pairs[1] >> 12, 0u);
        EXPECT_EQ(Zk_Stop_Acquisition(narrow), 0);
        EXPECT_EQ(Zk_Stop_Acquisition(wide), 0);
    }
}

TEST_F(Weno82Streaming, a_sixteen_input_module_streams_its_list) {
    use_standard_modules();
    const unsigned int handle = open("A2");
    configure(handle, {{15, 5}, {0, 0}}, 1000);
    clear_logs();
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    const std::vector<zk_u32> samples = drain(handle, 2 * 200);
    ASSERT_EQ(samples.size(), 400u);
    expect_consecutive(samples, 2, 1);
    EXPECT_EQ(samples[0] >> 12, 15u);
    EXPECT_EQ(samples[1] >> 12, 0u);
    EXPECT_EQ(requests_of(host_writes("W2")).front(), hex("85 00 04 00 00") +
              hex("02 00 0F 05 00 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0A 00 0B 00 0C 00 0D 00 0E 00 "
                  "0F 00 00 0D 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03 00 08 00"));
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
}

// On the module's clock in the test's hands, with read time-outs far beyond
// any pause of this machine: a late driver thread neither lets the fast
// stream fill the host's queue nor finds a record overdue.
TEST_F(Weno82Streaming, the_frequency_is_clamped_again_at_start) {
    use_standard_modules();
    ASSERT_EQ(zk_sim_set_setting("timeout_scale", 20), ZK_SIM_OK);
    set_model("W1", "manual_clock", 1);
    const unsigned int handle = open("A1");
    // [a0 r4] allows 1e6 / 28 Hz; a longer delay of range 4 then allows only 1e6 / 35.
    double frequency = 1e6, period = 0;
    configure(handle, {{0, 4}});
    ASSERT_EQ(Zk_Config_Timing_Acquisition(handle, &frequency, &period), 0);
    EXPECT_DOUBLE_EQ(frequency, 1e6 / 28);
    ASSERT_EQ(Zk_Set_Parameters(handle, 75, 10, nullptr, 1, 0), 0);
    clear_logs();
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    ASSERT_TRUE(wait_until([] { return model("W1", "streaming") == 1; }, "the stream's start"));
    const Bytes upload = requests_of(host_writes("W1")).front();
    // Timer 70 (35 us) at payload bytes 18-21.
    EXPECT_EQ(Bytes(upload.begin() + 5 + 18, upload.begin() + 5 + 22), hex("06 04 00 00"));
    // Records 0 to 100 (the first is dropped), half a period before the next.
    set_model("W1", "advance_us", 101 * 35 + 17.5);
    EXPECT_EQ(model("W1", "records"), 101);
    EXPECT_EQ(drain(handle, 100).size(), 100u);
    // A reader waiting for its next record gets it on the host's clock,
    // slowed so that no machine falls behind while the run stops.
    set_model("W1", "clock_scale", 0.01);
    set_model("W1", "manual_clock", 0);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0) << "no ticks skipped, no overflow";
}

// A failed look at the stream or read of it may have lost records like a full queue: the same 104.
TEST_F(Weno82Streaming, an_unplug_hands_out_what_was_taken_then_reports_it) {
    use_standard_modules();
    const unsigned int handle = open("A1");
    configure(handle, {{0, 0}}, 1000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    ASSERT_TRUE(wait_until(
        [&] {
            int taken = 0;
            return Zk_Get_Buffer_Status(handle, &taken) == 0 && taken > 50;
        },
        "more than 50 samples taken"));
    ASSERT_EQ(zk_sim_remove_device("W1"), ZK_SIM_OK);

    std::vector<zk_u32> samples(100000);
    int received = 0;
    ASSERT_EQ(Zk_Get_Buffer_Data(handle, samples.data(), static_cast<unsigned int>(samples.size()), &received), 0);
    EXPECT_GT(received, 50);
    samples.resize(static_cast<size_t>(received));
    expect_consecutive(samples, 1, 1);
    EXPECT_EQ(run_result(handle), 10104);
    EXPECT_EQ(Zk_Get_Buffer_Data(handle, samples.data(), 1, &received), 9104);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 37104);
    EXPECT_EQ(Zk_Close_Driver(handle), 0);

    ASSERT_EQ(zk_sim_add_module("{model: weno-8257a, serial: W1}"), ZK_SIM_OK) << zk_sim_refusal();
    EXPECT_EQ(open("A1"), handle);
}

TEST_F(Weno82Streaming, a_module_overflow_is_reported_at_stop_and_a_restart_works) {
    use_standard_modules();
    const unsigned int handle = open("A1");
    configure(handle, {{0, 0}}, 1000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    drain(handle, 20);
    set_model("W1", "overflow", 1);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 37900);
    EXPECT_EQ(error_message(37900), std::make_pair(std::string("Zk_Stop_Acquisition"), std::string("buffer_overflow")));
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 37101) << "idle";

    configure(handle, {{0, 0}}, 1000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    EXPECT_EQ(drain(handle, 20).size(), 20u);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
}

TEST_F(Weno82Streaming, a_refused_or_altered_configuration_never_starts_the_stream) {
    use_standard_modules();
    const unsigned int handle = open("A1");

    set_model("W1", "reject_next_config", 1);
    configure(handle, {{0, 0}}, 1000);
    EXPECT_EQ(Zk_Start_Acquisition(handle, 2), 34900);
    EXPECT_EQ(error_message(34900).second, "invalid_cfg_data");
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 37101) << "idle";

    for (const int alteration : {1, 2}) {
        SCOPED_TRACE(alteration == 1 ? "one more channel" : "a flag of 2");
        set_model("W1", "alter_next_readback", alteration);
        configure(handle, {{0, 0}}, 1000);
        clear_logs();
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        EXPECT_EQ(run_result(handle), 10900);
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 37900);
        EXPECT_EQ(error_message(37900).second, "invalid_cfg_data");
        for (const Bytes& request : requests_of(host_writes("W1"))) EXPECT_NE(request[0], 0x91);
        EXPECT_EQ(model("W1", "streaming"), 0);
    }
}

} // namespace
