// The interval timer and the interrupt registers of the MRH cards through
// the exports: the period grid, programming, enabling sources and waiting.
#include <cmath>
#include <future>
#include <thread>

#include "mrh_fixture.h"

namespace {

class MrhTimer : public MrhTest {
protected:
    unsigned int open_card(zk_u32 device_id = mrh_4552, const std::string& options = "") {
        install({{device_id, "a", options}});
        return open("a");
    }
};

// Every rate the timer can run at is handed back as it is and programs its
// own period, through both exports.
TEST_F(MrhTimer, every_period_round_trips) {
    const unsigned int handle = open_card();
    list(handle, {port_code(0)});
    for (zk_u32 p = 1; p <= 255; ++p) {
        const double f = (1.0 / p) * 1000.0;
        EXPECT_EQ(irq_timer(handle, f), f) << "period " << p;
        EXPECT_EQ(model("period"), p);
        EXPECT_EQ(timing(handle, f), f) << "period " << p;
    }
}

TEST_F(MrhTimer, rates_round_to_the_timers_grid) {
    struct Row {
        double frequency, period; // as given
        double handed_back;
        zk_u32 programmed;
    };
    const Row rows[] = {
        {300, 0, 1000.0 / 3, 3},     {1000.5, 0, 1000, 1},      {4, 0, 4, 250},
        {3, 0, 1000.0 / 255, 255},   {2, 0, 1000.0 / 255, 255}, {5000, 0, 1000, 1},
        {100, 0, 100, 10},           {0, 1e7, 1000.0 / 255, 255}, // a period far too long: the slowest rate
        {0, 0.013, 1000.0 / 13, 13}, {1e300, 0, 1000, 1},
        {5e-324, 0, 1000.0 / 255, 255}, // the smallest rate: the slowest, a finite period
    };
    const unsigned int handle = open_card(mrh_4853c);
    list(handle, {channel_code::timer});
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.frequency) + " Hz, " + std::to_string(row.period) + " s");
        double frequency = row.frequency, period = row.period;
        ASSERT_EQ(Zk_Config_IRQTimer(handle, &frequency, &period), 0);
        EXPECT_DOUBLE_EQ(frequency, row.handed_back);
        EXPECT_DOUBLE_EQ(period, 1 / row.handed_back);
        EXPECT_EQ(model("period"), row.programmed);
        frequency = row.frequency, period = row.period;
        ASSERT_EQ(Zk_Config_Timing_Acquisition(handle, &frequency, &period), 0);
        EXPECT_DOUBLE_EQ(frequency, row.handed_back);
    }
    // What is no rate never reaches the card.
    clear_log();
    int code = 0;
    irq_timer(handle, -5, 0, &code);
    EXPECT_EQ(code, code_of("Zk_Config_IRQTimer", 7));
    irq_timer(handle, NAN, 0, &code);
    EXPECT_EQ(code, code_of("Zk_Config_IRQTimer", 7));
    EXPECT_TRUE(writes().empty());
}

TEST_F(MrhTimer, the_sampling_period_is_programmed_at_start) {
    // No tick comes: however late the test's threads run, the run sees none.
    const unsigned int handle = open_card(mrh_4553c, "manual_clock: 1");
    list(handle, {port_code(0), channel_code::timer});
    EXPECT_DOUBLE_EQ(timing(handle, 300), 1000.0 / 3);
    clear_log();
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    EXPECT_EQ(writes_to(520), (std::vector<zk_u32>{0, 3}));
}

TEST_F(MrhTimer, sources_are_enabled_and_pending_ones_acknowledged) {
    const unsigned int handle = open_card(mrh_4852, "manual_clock: 1");
    clear_log();
    EXPECT_EQ(Zk_Config_Ability_Generate_IRQ(handle, 1, 0x1F3), 0);
    EXPECT_EQ(writes(), (std::vector<std::pair<zk_u32, zk_u32>>{{524, 0x80}, {512, 0xF3}, {516, 0x00}}));
    set_model("raise", 0x30);
    clear_log();
    EXPECT_EQ(Zk_Config_Ability_Generate_IRQ(handle, 0, 0x10), 0);
    EXPECT_EQ(writes(), (std::vector<std::pair<zk_u32, zk_u32>>{{524, 0x00}, {512, 0x10}, {516, 0x30}}));
    EXPECT_EQ(model("pending"), 0);
}

TEST_F(MrhTimer, a_wait_returns_what_is_pending_and_acknowledges_it) {
    const unsigned int handle = open_card(mrh_4553c, "manual_clock: 1");
    int status = -1, timed_out = -1;

    // A timer tick.
    EXPECT_EQ(Zk_Config_Ability_Generate_IRQ(handle, 1, 0x10), 0);
    irq_timer(handle, 100);
    set_model("advance_us", 10000);
    clear_log();
    EXPECT_EQ(Zk_Wait_For_IRQ(handle, 50, &status, &timed_out), 0);
    EXPECT_EQ(status, 16);
    EXPECT_EQ(timed_out, 0);
    EXPECT_EQ(writes_to(516), std::vector<zk_u32>{0x10});

    // Two other sources at once, the timer stopped.
    EXPECT_EQ(Zk_Write_PCIReg(handle, 520, 0), 0);
    EXPECT_EQ(Zk_Config_Ability_Generate_IRQ(handle, 1, 0x30), 0);
    set_model("raise", 0x30);
    clear_log();
    EXPECT_EQ(Zk_Wait_For_IRQ(handle, 50, &status, &timed_out), 0);
    EXPECT_EQ(status, 48);
    EXPECT_EQ(timed_out, 0);
    EXPECT_EQ(writes_to(516), std::vector<zk_u32>{0x30});

    // Nothing pending: a wait of 0 looks and acknowledges nothing.
    clear_log();
    EXPECT_EQ(Zk_Wait_For_IRQ(handle, 0, &status, &timed_out), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(timed_out, 1);
    EXPECT_TRUE(writes().empty());

    EXPECT_EQ(Zk_Wait_For_IRQ(handle, 0, nullptr, &timed_out), code_of("Zk_Wait_For_IRQ", 10));
    EXPECT_EQ(Zk_Wait_For_IRQ(handle, 0, &status, nullptr), code_of("Zk_Wait_For_IRQ", 10));
}

// A time-out above 2^32 microseconds is kept whole: the wait lasts until the
// next tick instead of giving up after the wrapped 704 us.
TEST_F(MrhTimer, a_long_time_out_waits_for_the_tick) {
    const unsigned int handle = open_card(mrh_4553c);
    irq_timer(handle, 1000.0 / 30); // a tick every 30 ms of card time
    int status = 0, timed_out = 0;
    ASSERT_EQ(Zk_Config_Ability_Generate_IRQ(handle, 1, 0x10), 0); // forgets what came meanwhile
    EXPECT_EQ(Zk_Wait_For_IRQ(handle, 4294968, &status, &timed_out), 0);
    EXPECT_EQ(status, 16);
    EXPECT_EQ(timed_out, 0);
}

// A close from another thread ends a wait that nothing would end.
TEST_F(MrhTimer, a_close_ends_a_wait_in_progress) {
    const unsigned int handle = open_card(mrh_4552, "manual_clock: 1");
    clear_log();
    auto wait = std::async(std::launch::async, [&] {
        int status = -1, timed_out = -1;
        const int code = Zk_Wait_For_IRQ(handle, 0xFFFFFFFF, &status, &timed_out);
        return std::tuple(code, status, timed_out);
    });
    while (accesses() == 0) std::this_thread::yield(); // it polls the status
    EXPECT_EQ(Zk_Close_Driver(handle), 0);
    const auto [code, status, timed_out] = wait.get();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(timed_out, 1);
}

} // namespace
