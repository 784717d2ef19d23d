// The MRV cards through the exports: models, ports, outputs, counter modes,
// the programmed control block, frequency clamping, single scans and the
// refusal of bad input.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include "core/channel_codes.h"
#include "mrv_fixture.h"

using channel_code::counter_code;
using channel_code::port_code;

namespace {

// The sample memory of the 256-byte cards, in words.
constexpr double smallest_memory_words = 128;

class MrvCards : public MrvTest {
protected:
    // Runs a card started with width entries a scan on its manual clock for
    // at least 2000 periods of divider, in lots the driver takes first (its
    // overrun watch judged by card_clock); the scans it started per second
    // of card time (dropped triggers show as fewer).
    double paced_scan_rate(unsigned int handle, zk_u32 divider, size_t width) {
        // Scans and card time are read first so the rate counts this run alone.
        const double scans = model("scans");
        const double card_us = model("card_time_us");
        // The run is paced at the card's rate for this divider, e.g. divider 26 gives 2e6 / 26 ≈
        // 76923 Hz, and is handed the 128 words of the smallest memory whatever the model.
        const std::vector<zk_u32> samples =
            collect_paced(handle, 2e6 / divider, width, 2000 * width, smallest_memory_words);
        // The words collected must make whole scans of width entries.
        EXPECT_TRUE(!samples.empty() && samples.size() % width == 0);
        // Scans started over card seconds: at divider 26, 2000 scans take 26000 us of card time,
        // giving 76923 per second.
        return (model("scans") - scans) / ((model("card_time_us") - card_us) * 1e-6);
    }
};

TEST_F(MrvCards, every_model_opens_by_alias_and_describes_itself) {
    struct Row {
        zk_u32 device_id;
        const char* type_name;
        double max_frequency, valid_bits, outputs, output_ranges;
    };
    // Max frequency is expected as item 2001, valid bits as 2103, outputs as 1501 and output
    // ranges as 1510; every AL model has no outputs, every AS model two.
    const Row rows[] = {
        {0x141, "MRV-4657AL", 10000, 12, 0, 0}, {0x142, "MRV-4657AS", 10000, 12, 2, 1},
        {0x143, "MRV-4257AL", 10000, 14, 0, 0}, {0x144, "MRV-4257AS", 10000, 14, 2, 1},
        {0x145, "MRV-4667AL", 100000, 12, 0, 0}, {0x146, "MRV-4667AS", 100000, 12, 2, 2},
        {0x147, "MRV-4267AL", 100000, 14, 0, 0}, {0x148, "MRV-4267AS", 100000, 14, 2, 2},
        {0x149, "MRV-4667EL", 80000, 12, 0, 0},  {0x150, "MRV-4267EL", 80000, 14, 0, 0},
        {0x151, "MRV-4367AL", 100000, 16, 0, 0}, {0x152, "MRV-4367AS", 100000, 16, 2, 2},
    };
    std::vector<MrvCardEntry> specs;
    // Opens and the name query go by this alias, the type query below by the bare type name.
    for (const Row& row : rows) specs.push_back({row.device_id, std::string("alias ") + row.type_name});
    install(specs);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type_name);
        const std::string alias = std::string("alias ") + row.type_name;
        unsigned int handle = 0;
        EXPECT_EQ(Zk_Init_Driver(&handle, alias.c_str()), 0);
        char text[ZK_TEXT_SIZE] = "";
        int type = 0;
        EXPECT_EQ(Zk_Get_Info_DeviceName(alias.c_str(), 1, nullptr, text, &type), 0);
        EXPECT_STREQ(text, row.type_name);
        const std::pair<int, double> items[] = {
            {2001, row.max_frequency}, {2103, row.valid_bits}, {1501, row.outputs}, {1510, row.output_ranges}};
        for (const auto& [item, expected] : items) {
            double number = -1;
            EXPECT_EQ(Zk_Get_Info_DeviceType(row.type_name, item, &number, text, &type), 0);
            EXPECT_EQ(number, expected) << "item " << item;
        }
        // &row - rows is the row's index, 0 to 11, the same order in which the cards were
        // installed, and it goes with the model query as its second argument.
        EXPECT_EQ(model("mpu_mode", &row - rows), 0); // opening stops the MPU
    }
}

// Every model through a whole life: ports, outputs, counter modes, single
// scans, timed and triggered streams, stop and close, each register used only
// as the card's map allows (the fixture fails a test on any violation); the
// MPU is left stopped on page 0.
TEST_F(MrvCards, every_model_runs_every_mode_within_the_cards_map) {
    // The flag marks the models with analog outputs, the same ones that expect 2 outputs in the
    // table of the first test.
    const std::pair<zk_u32, bool> models[] = {{0x141, false}, {0x142, true},  {0x143, false}, {0x144, true},
                                              {0x145, false}, {0x146, true},  {0x147, false}, {0x148, true},
                                              {0x149, false}, {0x150, false}, {0x151, false}, {0x152, true}};
    // Input 1, input 9 on range 2, counter 0 with setting 300 and counter 1 with none.
    const std::vector<Channel> list = {input(1), input(9, 2), counter(0, 300), counter(1)};
    for (const auto& [device_id, outputs] : models) {
        SCOPED_TRACE(card_type_name(device_id));
        install({{device_id, "a", "signal: self-describing, input_byte: 0x3C, init_time_us: 0"}});
        const unsigned int handle = open("a");
        zk_u32 value = 0;
        EXPECT_EQ(Zk_Get_DI(handle, 0, &value, 1), 0);
        EXPECT_EQ(value, 0x3Cu);
        EXPECT_EQ(Zk_Set_DO(handle, 0, &value, 1), 0);
        if (outputs) {
            EXPECT_EQ(Zk_Set_AO(handle, 0, &value, 1), 0);
        }
        EXPECT_EQ(Zk_Config_ScanCounter(handle, 3, 1), 0);

        configure(handle, list);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 1), 0);
        zk_u32 values[4] = {};
        EXPECT_EQ(Zk_Get_SingleAcquisition(handle, values, 4), 0);
        // An input reads (range * 32 + input) << 8 in scan 0, so input 1 gives 256 and input 9 on
        // range 2 gives 73 << 8 = 18688; counter 0 reads its setting 300, counter 1 reads 0x8000.
        const zk_u32 scan_0[4] = {1u << 8, (2u * 32 + 9) << 8, 300, 0x8000};
        for (int j = 0; j < 4; ++j) EXPECT_EQ(values[j], scan_0[j]) << "entry " << j;
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);

        // From here on the test moves the card's clock, and the driver
        // judges how far the MPU can have come by it: however late its
        // thread runs, the memory never fills and no word looks written over.
        set_model("manual_clock", 1);
        judge_overrun_by_card(handle);
        configure(handle, list);
        const double frequency = timing(handle, 40);
        // Models up to 0x144 have the 128-word memory of the 256-byte cards, the later ones 32768
        // words; the pacing is given the model's own size.
        const double memory_words = device_id <= 0x144 ? 128 : 32768;
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        // Fifty scans of four entries, paced at the frequency timing granted.
        EXPECT_TRUE(frames_in_order(collect_paced(handle, frequency, 4, 4 * 50, memory_words), list));
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);

        configure(handle, list);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 3), 0);
        // Three triggers, each followed by a millisecond of card time, more than the 0.4 ms a scan
        // takes; two scans' worth is then read.
        for (int i = 0; i < 3; ++i) {
            set_model("trigger", 1);
            set_model("advance_us", 1000); // a scan takes 0.4 ms at most
        }
        EXPECT_TRUE(frames_in_order(collect(handle, 4 * 2), list));
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
        set_model("manual_clock", 0);

        EXPECT_EQ(model("mpu_mode"), 0);
        EXPECT_EQ(model("page"), 0);
        // No run of the three lost a sample.
        EXPECT_EQ(model("lost_words"), 0);
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

TEST_F(MrvCards, ports_and_analog_outputs_reach_their_registers) {
    install({{0x146, "as", "input_byte: 0x5A"}});
    const unsigned int handle = open("as");
    clear_log();
    zk_u32 value = 0;
    EXPECT_EQ(Zk_Get_DI(handle, 0, &value, 1), 0);
    EXPECT_EQ(value, 0x5Au);
    // Only the low byte 0xA5 of 0x1A5 reaches the latch, as the one write at offset 4.
    const zk_u32 latch = 0x1A5;
    EXPECT_EQ(Zk_Set_DO(handle, 0, &latch, 1), 0);
    EXPECT_EQ(model("output_latch"), 0xA5);
    const zk_u32 code = 0x1FFF;
    EXPECT_EQ(Zk_Set_AO(handle, 1, &code, 1), 0);
    // The port read adds no write; the analog code goes low byte 0xFF to offset 136, then 0x1F to
    // 140, and the model keeps 0xFFF, the low 12 bits of 0x1FFF.
    const std::vector<std::pair<zk_u32, zk_u32>> expected = {{4, 0xA5}, {136, 0xFF}, {140, 0x1F}};
    EXPECT_EQ(writes(), expected);
    EXPECT_EQ(model("dac_code:1"), 0xFFF);
}

TEST_F(MrvCards, a_range_past_the_card_is_cut_with_parameter_280) {
    // With parameter 280 at 1 a count running past the card still returns 0: ports that do not
    // exist read as 0 and extra codes are dropped.
    install({{0x146, "as", "input_byte: 0x5A", {{280, 1}}}});
    const unsigned int handle = open("as");
    zk_u32 values[3] = {7, 7, 7};
    EXPECT_EQ(Zk_Get_DI(handle, 0, values, 3), 0);
    EXPECT_EQ(values[0], 0x5Au);
    EXPECT_EQ(values[1], 0u);
    EXPECT_EQ(values[2], 0u);
    clear_log();
    const zk_u32 codes[3] = {0x123, 0x456, 0x789};
    EXPECT_EQ(Zk_Set_AO(handle, 1, codes, 3), 0); // only output 1 exists from 1 on
    // Only the first code, 0x123, is written, as 0x23 and 0x01, to the same offsets output 1 used
    // in the test above.
    const std::vector<std::pair<zk_u32, zk_u32>> expected = {{136, 0x23}, {140, 0x01}};
    EXPECT_EQ(writes(), expected);
}

TEST_F(MrvCards, counter_modes_reach_the_card_at_the_call_at_open_and_at_programming) {
    install({{0x147, "al"}});
    unsigned int handle = open("al");
    clear_log();
    EXPECT_EQ(Zk_Config_ScanCounter(handle, 2, 1), 0);
    // Mode 2 on counter 1 is one write of 8 at offset 520, made by the call itself.
    EXPECT_EQ(writes(), (std::vector<std::pair<zk_u32, zk_u32>>{{520, 8}}));
    configure(handle, {input(0)});
    clear_log();
    EXPECT_EQ(Zk_Start_Acquisition(handle, 1), 0);
    EXPECT_EQ(writes().at(2), (std::pair<zk_u32, zk_u32>{520, 8})); // page, stop, modes
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    EXPECT_EQ(Zk_Close_Driver(handle), 0);
    clear_log();
    handle = open("al");
    // A fresh open makes three writes, the third putting 8 at 520 again, so the mode set before
    // the close carries over.
    const auto opened = writes();
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[2], (std::pair<zk_u32, zk_u32>{520, 8}));
}

TEST_F(MrvCards, programming_latches_the_list_the_counters_and_the_divider) {
    install({{0x147, "al"}});
    const unsigned int handle = open("al");
    // Input 0 on range 1, input 5 on range 0, counter 1 set to 1000, input 31 on range 5.
    configure(handle, {input(0, 1), input(5, 0), counter(1, 1000), input(31, 5)});
    EXPECT_EQ(timing(handle, 1000.0), 1000.0);
    EXPECT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    // Each analog entry's block byte is range * 32 + input: 32 for input 0 on range 1, 5 for input
    // 5 on range 0, 191 for input 31 on range 5; the counter takes no byte among them.
    EXPECT_EQ(model("block:0"), 32);
    EXPECT_EQ(model("block:1"), 5);
    EXPECT_EQ(model("block:2"), 191);
    EXPECT_EQ(model("block:32"), 3); // analog entries
    EXPECT_EQ(model("block:33"), 2); // counter 1
    // Two-byte values are stored low byte first: counter 1's setting 1000 at 38 and 39, the
    // divider 2e6 / 1000 = 2000 at 34 and 35.
    EXPECT_EQ(model("block:38") + 256 * model("block:39"), 1000);
    EXPECT_EQ(model("block:34") + 256 * model("block:35"), 2000);
    EXPECT_EQ(model("block:42"), 2); // the default delays
    EXPECT_EQ(model("block:48"), 8);
    EXPECT_EQ(model("mpu_mode"), 0x8E);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);

    configure(handle, {input(0)});
    // 2e6 / 10 = 200000 does not fit a 16-bit divider, so 65535 is used and about 30.5 Hz granted.
    EXPECT_EQ(timing(handle, 10.0), 2e6 / 65535); // the longest divider
    EXPECT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    EXPECT_EQ(model("block:34") + 256 * model("block:35"), 65535);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);

    configure(handle, {input(0)});
    clear_log();
    EXPECT_EQ(Zk_Start_Acquisition(handle, 1), 0);
    // Mode 1 leaves offset 1160 unwritten and starts the MPU with 0x40, where mode 2 used 0x8E.
    for (const auto& [offset, value] : writes()) EXPECT_NE(offset, 1160u) << "no divider in mode 1";
    EXPECT_EQ(model("mpu_mode"), 0x40);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
}

TEST_F(MrvCards, the_frequency_is_clamped_to_what_the_list_allows) {
    struct Case {
        const char* what;
        MrvCardEntry card;
        std::vector<Channel> list;
        double requested, granted;
        zk_u32 divider;
    };
    // Each granted rate is 2e6 / divider: 2e6 / 64 = 31250, 2e6 / 400 = 5000, and the 37 us delay
    // case gets 94 ticks, 47 us, so 1 / 47e-6 ≈ 21277 Hz.
    const Case cases[] = {
        {"4267AL above the maximum", {0x147, "a"}, {input(0), input(8, 5)}, 50000, 31250, 64},
        {"4267AL below the minimum", {0x147, "a"}, {input(0), input(8, 5)}, 10, 2e6 / 65535, 65535},
        {"4367 averaging from the alias", {0x151, "a", "signal: self-describing", {{130, 1}, {131, 1}}},
         {input(0), input(1), input(2), input(3)}, 1e6, 5000, 400},
        {"4657 with two inputs", {0x141, "a"}, {input(0), input(8)}, 1e6, 5000, 400},
        {"4267AL, a 37 us range delay", {0x147, "a", "signal: self-describing", {{0, 1}, {76, 37}}},
         {input(0, 5)}, 1e6, 1.0 / 47e-6, 94},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Twenty scans on the card's clock in the test's hands: fewer than
        // the smallest memory holds, and no wait on a busy machine.
        MrvCardEntry card = c.card;
        card.options += ", manual_clock: 1, init_time_us: 0";
        install({card});
        const unsigned int handle = open("a");
        judge_overrun_by_card(handle);
        configure(handle, c.list);
        EXPECT_DOUBLE_EQ(timing(handle, c.requested), c.granted);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        EXPECT_EQ(model("block:34") + 256 * model("block:35"), c.divider);
        // A scan lasts 1e6 / granted us, e.g. 32 us at 31250 Hz, so 20 * 32 + 1 = 641 us lets
        // exactly 20 scans run.
        set_model("advance_us", 20 * 1e6 / c.granted + 1); // a microsecond past the 20th scan
        EXPECT_EQ(model("run_scans"), 20);
        EXPECT_TRUE(frames_in_order(collect_paced(handle, c.granted, c.list.size(), 20 * c.list.size(),
                                                  smallest_memory_words),
                                    c.list));
        int count = 0;
        EXPECT_EQ(Zk_Get_Buffer_Status(handle, &count), 0);
        EXPECT_EQ(model("dropped_triggers"), 0);
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

// A card whose clock moves only when the test advances it: its scans are
// counted against card time, not the host's.
MrvCardEntry paced_card(zk_u32 device_id, std::map<int, double> parameters = {}) {
    return {device_id, "a", "signal: self-describing, manual_clock: 1, init_time_us: 0", std::move(parameters)};
}

TEST_F(MrvCards, the_frequency_handed_back_is_the_rate_the_card_runs_at) {
    struct Case {
        const char* what;
        MrvCardEntry card;
        std::vector<Channel> list;
        double requested;
        zk_u32 divider;
    };
    // Here each divider is 2e6 / requested rounded down: 75000 Hz gives 26.67, so 26 and 76923.08
    // Hz, more than asked; 300 Hz gives 6666, 40000 Hz divides into exactly 50, and 10 Hz is held
    // at 65535.
    const Case cases[] = {
        {"4267AL, 75000 Hz", paced_card(0x147), {input(0)}, 75000, 26},
        {"4657AL, 300 Hz", paced_card(0x141), {input(0)}, 300, 6666},
        {"4667EL, 33333 Hz", paced_card(0x149), {input(0), input(1)}, 33333, 60},
        {"4367AL averaging, 3000 Hz", paced_card(0x151, {{130, 1}, {131, 1}}), {input(0), input(1)}, 3000, 666},
        {"4267AL below the minimum", paced_card(0x147), {input(0)}, 10, 65535},
        {"4267AL, 40000 Hz, a whole divider", paced_card(0x147), {input(0)}, 40000, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        install({c.card});
        const unsigned int handle = open("a");
        judge_overrun_by_card(handle);
        configure(handle, c.list);
        const double granted = timing(handle, c.requested);
        EXPECT_DOUBLE_EQ(granted, 2e6 / c.divider);
        // Asking again for the granted rate keeps the same divider, so the value is not rounded a
        // second time.
        EXPECT_EQ(timing(handle, granted), granted) << "the rate handed back is kept as it is";
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        EXPECT_EQ(model("block:34") + 256 * model("block:35"), c.divider);
        // Measured on the card's clock, the run must match granted exactly.
        const double rate = paced_scan_rate(handle, c.divider, c.list.size());
        EXPECT_DOUBLE_EQ(rate, granted);
        EXPECT_EQ(model("dropped_triggers"), 0);
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

// The list, the averaging or a delay may change after the timing: the start
// takes the rate the scan allows then, so the card drops no trigger.
TEST_F(MrvCards, a_start_clamps_the_frequency_again_to_the_list_and_parameters_it_finds) {
    // Timing grants each list's own rate, e.g. 25000 is divider 80 and 100000 divider 20; the
    // change then forces a larger divider, averaging raising 80 to 400, the same as the averaging
    // case of the clamping test.
    struct Case {
        const char* what;
        MrvCardEntry card;
        std::vector<Channel> timed_list;
        double granted;
        std::function<void(unsigned int)> change;
        zk_u32 divider;       // of the scan the change leaves
        size_t run_width = 0; // entries of the run's list, when the change makes another
    };
    // set builds a change that writes one parameter on the handle and expects it accepted.
    const auto set = [](int id, double value) {
        return [id, value](unsigned int handle) { EXPECT_EQ(Zk_Set_Parameters(handle, id, value, nullptr, 1, 0), 0); };
    };
    // A card of another model in each case: an open keeps what was set on the card before.
    const Case cases[] = {
        {"4367AL, averaging switched on", paced_card(0x151), {input(0), input(1), input(2), input(3)}, 25000,
         set(131, 1), 400},
        {"4267AL, a longer range delay", paced_card(0x147), {input(0, 5)}, 2e6 / 36, set(76, 100), 220},
        {"4667AL, a longer multiplexer delay", paced_card(0x145), {input(0), input(8)}, 2e6 / 48, set(70, 50), 240},
        {"4267AS, a longer list", paced_card(0x148), {input(0)}, 100000,
         [this](unsigned int handle) {
             // configure returns a code per entry, each expected 0; this three-entry list replaces
             // the timed one for the run.
             for (int code : configure(handle, {input(0), input(8, 5), counter(1)})) EXPECT_EQ(code, 0);
         },
         84, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        install({c.card});
        const unsigned int handle = open("a");
        judge_overrun_by_card(handle);
        configure(handle, c.timed_list);
        EXPECT_DOUBLE_EQ(timing(handle, 1e6), c.granted);
        c.change(handle);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        EXPECT_EQ(model("block:34") + 256 * model("block:35"), c.divider);
        const double rate = paced_scan_rate(handle, c.divider, c.run_width ? c.run_width : c.timed_list.size());
        // The start derives the divider again, so the card runs at 2e6 / divider, e.g. 2e6 / 220 ≈
        // 9091 Hz for the longer range delay instead of the 2e6 / 36 ≈ 55556 Hz granted.
        EXPECT_DOUBLE_EQ(rate, 2e6 / c.divider);
        EXPECT_EQ(model("dropped_triggers"), 0);
        int count = 0;
        EXPECT_EQ(Zk_Get_Buffer_Status(handle, &count), 0);
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

TEST_F(MrvCards, a_single_scan_reads_the_programmed_list_in_list_order) {
    install({{0x147, "al"}});
    const unsigned int handle = open("al");
    zk_u32 values[3] = {0, 0, 0};
    const std::vector<Channel> list = {input(3, 1), input(9), counter(0, 0x1234)};
    configure(handle, list);
    EXPECT_EQ(Zk_Get_SingleAcquisition(handle, values, 3), 21101); // nothing programmed yet
    ASSERT_EQ(Zk_Start_Acquisition(handle, 1), 0);
    EXPECT_EQ(Zk_Get_SingleAcquisition(handle, values, 3), 0);
    // Input 3 on range 1 gives (32 + 3) << 8 in scan 0; the next scan reads input 9 as (9 << 8) +
    // 1 and the counter as 0x1235.
    EXPECT_EQ(values[0], (32u + 3) << 8);
    EXPECT_EQ(values[1], 9u << 8);
    EXPECT_EQ(values[2], 0x1234u); // the counter's setting, scan 0
    EXPECT_EQ(Zk_Get_SingleAcquisition(handle, values, 3), 0);
    EXPECT_EQ(values[1], (9u << 8) + 1);
    EXPECT_EQ(values[2], 0x1235u); // the next scan
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);

    clear_log();
    const zk_u32 untouched[3] = {0xAAAA, 0xBBBB, 0xCCCC};
    std::memcpy(values, untouched, sizeof values);
    // After the stop the call returns 0 yet writes no value and touches no register.
    EXPECT_EQ(Zk_Get_SingleAcquisition(handle, values, 3), 0); // the list went with the stop
    EXPECT_EQ(std::memcmp(values, untouched, sizeof values), 0);
    EXPECT_EQ(accesses(), 0u);

    configure(handle, list);
    double frequency = 100, period = 0;
    ASSERT_EQ(Zk_Config_Timing_Acquisition(handle, &frequency, &period), 0);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    // While a timed mode 2 run is going, single scans are refused with 21100.
    EXPECT_EQ(Zk_Get_SingleAcquisition(handle, values, 3), 21100);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);

    configure(handle, list);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 1), 0);
    set_model("single_scan_never_ends", 1);
    // A single scan that the card never ends is reported as 21153.
    EXPECT_EQ(Zk_Get_SingleAcquisition(handle, values, 3), 21153);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
}

// Refused calls name the export and the reason, and touch no register.
TEST_F(MrvCards, bad_input_is_refused_before_the_card_is_touched) {
    install({{0x147, "al"}, {0x146, "as"}, {0x141, "slow"}});
    // Three cards, so each refused call is checked against the registers of all of them.
    const unsigned int al = open("al"), as = open("as"), slow = open("slow");
    zk_u32 values[4] = {1, 2, 3, 4};
    int status = 0, timed_out = 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<int()> call;
        int expected;
    };
    // On al, inputs 0 to 31 and counters 0 and 1 pass, so input 32, code 255, counter 2 and codes
    // 511 and 512 give 3107; delays 128 and -1 fail while 127 passes after the loop; the slow card
    // refuses delay 100 with 33009 but 128 with 33011, so the range is checked first; a first port
    // of 0xFFFFFFFF with count 2 is refused too.
    const Case cases[] = {
        {"input 32", [&] { return Zk_Config_Acquisition(al, 32, 0, 0, 1); }, 3107},
        {"code 255", [&] { return Zk_Config_Acquisition(al, 255, 0, 0, 1); }, 3107},
        {"counter 2", [&] { return Zk_Config_Acquisition(al, counter_code(2), 0, 0, 1); }, 3107},
        {"code 511", [&] { return Zk_Config_Acquisition(al, counter_code(255), 0, 0, 1); }, 3107},
        {"code 512", [&] { return Zk_Config_Acquisition(al, port_code(0), 0, 0, 1); }, 3107},
        {"range 6", [&] { return Zk_Config_Acquisition(al, 0, 6, 0, 1); }, 3108},
        {"counter setting", [&] { return Zk_Config_Acquisition(al, counter_code(0), 65536, 0, 1); }, 3108},
        {"35 entries", [&] { return Zk_Config_Acquisition(al, 0, 0, 0, 35); }, 3109},
        {"empty list timing", [&] {
             double f = 100, p = 0;
             return Zk_Config_Timing_Acquisition(al, &f, &p);
         }, 103},
        {"delay 128", [&] { return Zk_Set_Parameters(al, 75, 128.0, nullptr, 1, 0); }, 33011},
        {"delay -1", [&] { return Zk_Set_Parameters(al, 75, -1.0, nullptr, 1, 0); }, 33011},
        {"delay NaN", [&] { return Zk_Set_Parameters(al, 70, nan, nullptr, 1, 0); }, 33011},
        {"delay on a slow card", [&] { return Zk_Set_Parameters(slow, 75, 100.0, nullptr, 1, 0); }, 33009},
        {"parameter 8 endless", [&] { return Zk_Set_Parameters(al, 8, INFINITY, nullptr, 1, 1); }, 33011},
        {"parameter 13 no number", [&] { return Zk_Set_Parameters(slow, 13, nan, nullptr, 1, 1); }, 33011},
        {"initialisation mode 0.5", [&] { return Zk_Set_Parameters(al, 0, 0.5, nullptr, 1, 0); }, 33011},
        {"interval timer", [&] {
             double f = 100, p = 0;
             return Zk_Config_IRQTimer(al, &f, &p);
         }, 6003},
        {"out-of-range delay on a slow card", [&] { return Zk_Set_Parameters(slow, 75, 128.0, nullptr, 1, 0); }, 33011},
        {"counter 2 mode", [&] { return Zk_Config_ScanCounter(al, 0, 2); }, 7005},
        {"mode 4", [&] { return Zk_Config_ScanCounter(al, 4, 0); }, 7009},
        {"input port 1", [&] { return Zk_Get_DI(al, 1, values, 1); }, 15005},
        {"two input ports", [&] { return Zk_Get_DI(al, 0, values, 2); }, 15005},
        {"input port wraps", [&] { return Zk_Get_DI(al, 0xFFFFFFFF, values, 2); }, 15005},
        {"no input array", [&] { return Zk_Get_DI(al, 0, nullptr, 1); }, 15010},
        {"output port 1", [&] { return Zk_Set_DO(al, 1, values, 1); }, 32005},
        {"output port wraps", [&] { return Zk_Set_DO(al, 0xFFFFFFFF, values, 2); }, 32005},
        {"analog output 2", [&] { return Zk_Set_AO(as, 2, values, 1); }, 29005},
        {"analog output wraps", [&] { return Zk_Set_AO(as, 0xFFFFFFFF, values, 2); }, 29005},
        {"no analog outputs", [&] { return Zk_Set_AO(al, 0, values, 1); }, 29003},
        {"no output array", [&] { return Zk_Set_AO(as, 0, nullptr, 1); }, 29010},
        {"counters", [&] { return Zk_Get_Counter(al, 0, values, 1, 0); }, 11003},
        {"start counter", [&] { return Zk_Start_Counter(al, 0); }, 36003},
        {"interrupts", [&] { return Zk_Config_Ability_Generate_IRQ(al, 1, 1); }, 2003},
        {"interrupt wait", [&] { return Zk_Wait_For_IRQ(al, 1, &status, &timed_out); }, 42003},
    };
    for (const Case& c : cases) {
        clear_log();
        EXPECT_EQ(c.call(), c.expected) << c.what;
        // Zero accesses on all three cards, checked after each case on its own.
        EXPECT_EQ(accesses(0) + accesses(1) + accesses(2), 0u) << c.what;
    }
    EXPECT_EQ(Zk_Set_Parameters(al, 75, 127.0, nullptr, 1, 0), 0);
}

TEST_F(MrvCards, a_list_the_card_cannot_hold_or_a_negative_mode_leaves_the_card_untouched) {
    install({{0x147, "al"}});
    const unsigned int handle = open("al");
    std::vector<Channel> inputs;
    // 33 entries, inputs 0 to 31 and input 0 again: configuring them is accepted, and only the
    // start refuses the list, with 34109.
    for (zk_u32 i = 0; i < 33; ++i) inputs.push_back(input(i % 32));
    configure(handle, inputs);
    clear_log();
    EXPECT_EQ(Zk_Start_Acquisition(handle, 1), 34109);
    // 0xFFFFFFFF and 0x80000000 are both negative as 32-bit signed values, and both give 34102.
    EXPECT_EQ(Zk_Start_Acquisition(handle, 0xFFFFFFFF), 34102);
    EXPECT_EQ(Zk_Start_Acquisition(handle, 0x80000000), 34102);
    EXPECT_EQ(accesses(), 0u);
    EXPECT_EQ(model("mpu_mode"), 0);
    int count = 0;
    // 10101 from the buffer status shows no acquisition is running.
    EXPECT_EQ(Zk_Get_Buffer_Status(handle, &count), 10101); // still idle
}

TEST_F(MrvCards, the_mpu_start_failures_are_reported) {
    install({{0x147, "al"}});
    const unsigned int handle = open("al");
    const std::pair<const char*, int> knobs[] = {{"init_never_ends", 34151}, {"init_fails", 34152}};
    for (const auto& [knob, expected] : knobs) {
        set_model(knob, 1);
        // The list is configured again before each start, and the knob is reset after it, so the
        // second case starts from a working card.
        configure(handle, {input(0)});
        EXPECT_EQ(Zk_Start_Acquisition(handle, 1), expected) << knob;
        int count = 0;
        EXPECT_EQ(Zk_Get_Buffer_Status(handle, &count), 10101) << "a failed start leaves the device idle";
        set_model(knob, 0);
    }
}

} // namespace
