// The channel list, single readings and digital inputs of every family, end
// to end over one virtual card or module of each: the list as callers change
// it while readings and starts take it, what a reading does during a run, a
// reading that a stop or close cuts short, and a port request past the ports.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/channel_codes.h"
#include "core/outside_libraries.h"
#include "support/virtual_card_test.h"

using channel_code::counter_code;
using channel_code::port_code;

namespace {

using Entries = std::vector<std::pair<zk_u32, zk_u32>>;

constexpr zk_u32 untouched = 0xDEADBEEF; // no sample of any family is this wide

enum class DuringTimedRun { reads, refused };

struct Family {
    const char* alias;
    Entries entries;       // a list the family takes
    DuringTimedRun timed;  // a single reading during a timed run
};

// Card aliases in the order of the fixture's cards, then the two modules.
const Family families[] = {
    {"mrv", {{3, 1}, {counter_code(0), 7}}, DuringTimedRun::refused},
    {"mrv4267c", {{2, 0}, {port_code(0), 0}}, DuringTimedRun::refused},
    {"mrh", {{port_code(0), 0}, {channel_code::timer, 0}}, DuringTimedRun::reads},
    {"mrk4959", {{counter_code(0), 5}, {port_code(0), 0}}, DuringTimedRun::reads},
    {"mrk4262", {{counter_code(1), 0}, {port_code(1), 0}}, DuringTimedRun::reads},
    {"weno82", {{1, 0}, {counter_code(0), 0}}, DuringTimedRun::refused},
    {"weno9", {{2, 1}, {0, 3}}, DuringTimedRun::reads},
};

class EveryFamily : public VirtualCardTest {
protected:
    static void SetUpTestSuite() { load_shared_libraries(); }

    void SetUp() override {
        VirtualCardTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(ftd2xx_library().loaded()) << ftd2xx_library().failure();
        cards = {{0x147, "mrv"}, {0x240, "mrv4267c"}, {0x101, "mrh"}, {0x210, "mrk4959"}, {0x214, "mrk4262"}};
        load_fixture(fixture_text() + "modules:\n"
                                      "  - {model: weno-8257a, serial: W1, options: {values: self-describing}}\n"
                                      "  - {model: weno-9322, serial: X, options: {values: self-describing}}\n");
        if (HasFatalFailure()) return;
        std::vector<ConfiguredDeviceRecord> devices;
        for (size_t i = 0; i < cards.size(); ++i)
            devices.push_back({card_type_name(cards[i].device_id), card_unique_identifier(cards[i].device_id, int(i + 1)),
                               "bus:1 slot:" + std::to_string(i + 1), "", cards[i].alias});
        devices.push_back({"WENO-8257A", "usb1_B3C09140W1", "sn:W1", "W1", "weno82"});
        devices.push_back({"WENO-9322", "usb1_B3C0919F930X", "sn:930X", "930X", "weno9"});
        VirtualHardwareTest::write_configuration(devices);
        start_library_context(devices.size());
    }

    static void configure(unsigned int handle, const Entries& entries) {
        for (int code : configure_channels(handle, entries, true)) ASSERT_EQ(code, 0);
    }
};

// Every value a successful reading owes is written.
::testing::AssertionResult all_written(const std::vector<zk_u32>& values) {
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] == untouched) return ::testing::AssertionFailure() << "value " << i << " not written";
    return ::testing::AssertionSuccess();
}

// One thread sets the list again and again while another reads, starts in
// mode 1, reads and stops (which clears the list): every code is one the
// header gives, a started run reads every entry, and nothing races.
TEST_F(EveryFamily, the_list_changes_while_readings_and_starts_take_it) {
    constexpr int rounds = 40;
    for (const Family& family : families) {
        SCOPED_TRACE(family.alias);
        const unsigned int handle = open(family.alias);
        const int count = static_cast<int>(family.entries.size());
        std::atomic<bool> done{false};
        std::set<int> editor_codes; // the editor's own until it is joined
        std::thread editor([&] {
            while (!done.load())
                for (int i = 0; i < count; ++i) {
                    const auto [param0, param1] = family.entries[static_cast<size_t>(i)];
                    const int code = Zk_Config_Acquisition(handle, param0, param1, static_cast<unsigned>(i), count);
                    if (code != 0 && code != 3100) editor_codes.insert(code);
                }
        });
        std::set<int> codes;
        for (int round = 0; round < rounds; ++round) {
            std::vector<zk_u32> values(static_cast<size_t>(count), untouched);
            const int idle = Zk_Get_SingleAcquisition(handle, values.data(), static_cast<unsigned>(count));
            if (idle != 0 && idle != 21101 && idle != 21103 && idle != 21111) codes.insert(idle);
            const int started = Zk_Start_Acquisition(handle, 1);
            if (started != 0) {
                if (started != 34103 && started != 34111) codes.insert(started);
                continue;
            }
            values.assign(values.size(), untouched);
            const int read = Zk_Get_SingleAcquisition(handle, values.data(), static_cast<unsigned>(count));
            if (read != 0) codes.insert(read);
            else EXPECT_TRUE(all_written(values));
            const int stopped = Zk_Stop_Acquisition(handle);
            if (stopped != 0) codes.insert(stopped);
        }
        done.store(true);
        editor.join();
        EXPECT_EQ(codes, std::set<int>{});
        EXPECT_EQ(editor_codes, std::set<int>{});
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

// During a timed run the cards that read their inputs directly and the
// WENO-9 (whose control interface is its own) read the run's list; the cards
// that scan the list a start programmed and the WENO-82 (whose replies would
// be read out of its stream) refuse with 100.
TEST_F(EveryFamily, single_readings_during_a_timed_run_follow_the_family) {
    for (const Family& family : families) {
        SCOPED_TRACE(family.alias);
        const unsigned int handle = open(family.alias);
        configure(handle, family.entries);
        timing(handle, 100.0);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        std::vector<zk_u32> values(family.entries.size(), untouched);
        const int code = Zk_Get_SingleAcquisition(handle, values.data(), static_cast<unsigned>(values.size()));
        if (family.timed == DuringTimedRun::reads) {
            EXPECT_EQ(code, 0);
            EXPECT_TRUE(all_written(values));
        } else {
            EXPECT_EQ(code, 21100);
            EXPECT_EQ(values, std::vector<zk_u32>(values.size(), untouched));
        }
        // A run may end on its own meanwhile (a card's memory full); the stop still ends it.
        Zk_Stop_Acquisition(handle);
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

// A stop or close that ends a mode-1 run while a single reading of it waits
// for the card's scan: the reading fails with 101 instead of returning 0
// with nothing written. The scan never ends on its own; a stop that comes
// only after the reading gave up waiting (153) is tried again.
TEST_F(EveryFamily, a_reading_that_a_stop_or_close_cuts_short_fails) {
    struct Case {
        const char* alias;
        size_t card;
        zk_u32 single_scan_register; // written 1 when the reading starts its scan
        const char* hang;            // the model's knob for a scan that never ends
        bool close;
    };
    const Case cases[] = {
        {"mrv", 0, 512, "single_scan_never_ends", false},
        {"mrv", 0, 512, "single_scan_never_ends", true},
        {"mrv4267c", 1, 452, "single_never_ends", false},
        {"mrv4267c", 1, 452, "single_never_ends", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.alias) + (c.close ? ", close" : ", stop"));
        const Entries& entries = c.card == 0 ? families[0].entries : families[1].entries;
        int result = 21153;
        for (int attempt = 0; attempt < 20 && result == 21153; ++attempt) {
            const unsigned int handle = open(c.alias);
            configure(handle, entries);
            ASSERT_EQ(Zk_Start_Acquisition(handle, 1), 0);
            set_model(c.hang, 1, c.card);
            clear_log();
            std::vector<zk_u32> values(entries.size(), untouched);
            std::atomic<int> code{-1};
            std::thread reader([&] {
                code.store(Zk_Get_SingleAcquisition(handle, values.data(), static_cast<unsigned>(values.size())));
            });
            // A watchdog, far above the time the reading needs to start its scan.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (writes_to(c.single_scan_register, c.card).empty() && code.load() == -1) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ADD_FAILURE() << "the reading never started its scan";
                    std::abort();
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            EXPECT_EQ(c.close ? Zk_Close_Driver(handle) : Zk_Stop_Acquisition(handle), 0);
            reader.join();
            set_model(c.hang, 0, c.card);
            if (!c.close) {
                EXPECT_EQ(Zk_Close_Driver(handle), 0);
            }
            result = code.load();
            if (result == 0) {
                EXPECT_TRUE(all_written(values));
            }
        }
        EXPECT_EQ(result, 21101);
    }
}

// A request past the ports is refused before anything is written: a count
// far beyond the caller's array must not be zeroed first.
TEST_F(EveryFamily, a_port_request_past_the_ports_writes_nothing) {
    for (const Family& family : families) {
        SCOPED_TRACE(family.alias);
        const unsigned int handle = open(family.alias);
        zk_u32 values[5] = {untouched, untouched, untouched, untouched, untouched};
        EXPECT_EQ(Zk_Get_DI(handle, 0, values, 0x7FFFFFFF), 15005);
        for (zk_u32 value : values) EXPECT_EQ(value, untouched);
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

} // namespace
