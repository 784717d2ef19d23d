// Calls that the header allows together, over every family's virtual model:
// opens, closes and stops from several threads on one alias and from the
// callbacks of two devices on each other's device, and the device's own
// calls while it streams. Bounded by counts; a hang fails through the
// watchdog, which prints every thread's stack.
#include <atomic>
#include <future>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "core/call_numbers.h"
#include "core/outside_libraries.h"
#include "support/error_code.h"
#include "support/parallel_calls.h"
#include "support/virtual_card_test.h"
#include "support/watchdog.h"

namespace {

// One family's virtual model, configured under the alias of its name, and
// a stream it runs.
struct Family {
    const char* name;
    std::string fixture_line;        // under "cards:" or "modules:"
    bool card;
    ConfiguredDeviceRecord record;
    std::vector<std::pair<zk_u32, zk_u32>> stream; // channel list of a timed run
    double frequency = 1000;
    // A timer-paced card runs on its manual clock, moved a period at a time
    // as its body takes the ticks: the callbacks come whatever the load.
    bool timer_paced = false;
    std::string card_name = {}; // the virtual hardware's
};

Family card(const char* name, zk_u32 device_id, int slot, std::vector<std::pair<zk_u32, zk_u32>> stream = {},
            bool timer_paced = false) {
    char line[200];
    std::snprintf(line, sizeof line, "  - {bridge: %s, device_id: 0x%X, bus: 1, slot: %d, options: {%s}}\n",
                  card_bridge(device_id).c_str(), device_id, slot, timer_paced ? "manual_clock: 1" : "");
    Family f{name, line, true,
             {card_type_name(device_id), card_unique_identifier(device_id, slot), "bus:1 slot:" + std::to_string(slot),
              "", name},
             std::move(stream)};
    f.timer_paced = timer_paced;
    f.card_name = card_name(device_id, slot);
    return f;
}

Family timer_paced_card(const char* name, zk_u32 device_id, int slot, std::vector<std::pair<zk_u32, zk_u32>> stream) {
    return card(name, device_id, slot, std::move(stream), true);
}

Family module(const char* name, const char* model, const char* type, const std::string& serial,
              const std::string& identifier, std::vector<std::pair<zk_u32, zk_u32>> stream = {}) {
    return {name, std::string("  - {model: ") + model + ", serial: " + serial + "}\n", false,
            {type, identifier, "sn:" + serial, serial, name}, std::move(stream)};
}

const Family& family(const std::string& name) {
    static const std::vector<Family> families = {
        card("MRV", 0x147, 1, {{0, 0}}),
        card("MRV-4267C", 0x240, 2, {{768, 0}}),
        timer_paced_card("MRH", 0x101, 3, {{512, 0}, {768, 0}}),
        card("MRK-4959", 0x210, 4, {{512, 0}}),
        timer_paced_card("MRK-4262", 0x214, 5, {{513, 0}, {768, 0}}),
        module("WENO-82", "weno-8257a", "WENO-8257A", "W1", "usb1_B3C09140W1", {{0, 0}}),
        module("WENO-9", "weno-9322", "WENO-9322", "X", "usb1_B3C0919F930X", {{0, 0}}),
    };
    for (const Family& f : families)
        if (name == f.name) return f;
    ADD_FAILURE() << "no family " << name;
    return families.front();
}

const char* const every_family[] = {"MRV", "MRV-4267C", "MRH", "MRK-4959", "MRK-4262", "WENO-82", "WENO-9"};

class Lifecycle : public VirtualHardwareTest {
protected:
    static void SetUpTestSuite() { load_shared_libraries(); }

    // The models of these families, a configuration with one alias each
    // (the family's name) and a new library context.
    void use(const std::vector<std::string>& names) {
        std::string cards, modules;
        std::vector<ConfiguredDeviceRecord> records;
        for (const std::string& name : names) {
            const Family& f = family(name);
            (f.card ? cards : modules) += f.fixture_line;
            records.push_back(f.record);
        }
        std::string text = "settings: {timeout_scale: 0.25, abort_on_violation: false}\n";
        if (!cards.empty()) text += "cards:\n" + cards;
        if (!modules.empty()) text += "modules:\n" + modules;
        load_fixture(text);
        if (HasFatalFailure()) return;
        write_configuration(records);
        start_library_context(names.size());
    }

    // Starts the family's stream; a timer-paced card's clock moves in step
    // with its body while ticks lives.
    static void start_stream(unsigned int handle, const Family& f,
                             std::vector<std::unique_ptr<LockstepTicks>>& ticks) {
        if (f.timer_paced) judge_ticks_by(handle, f.card_name);
        for (int code : configure_channels(handle, f.stream, true)) ASSERT_EQ(code, 0) << f.name;
        timing(handle, f.frequency);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0) << f.name;
        if (f.timer_paced) ticks.push_back(std::make_unique<LockstepTicks>(f.card_name, 1e6 / f.frequency));
    }
};

// Opens, reopens and closes of one alias from several threads take turns: a
// close happens once, an open never meets a close still running, and each
// release belongs to the open it ends.
TEST_F(Lifecycle, opens_and_closes_of_one_alias_take_turns) {
    for (const char* name : every_family) {
        SCOPED_TRACE(name);
        use({name});
        const unsigned int handle = open(name);
        ASSERT_EQ(Zk_Close_Driver(handle), 0);

        std::vector<ParallelCall> calls;
        for (int i = 0; i < 3; ++i)
            calls.push_back({"open " + std::to_string(i), [name, handle] {
                                 unsigned int opened = 0xFFFFFFFF;
                                 const int code = Zk_Init_Driver(&opened, name);
                                 return code == 0 && opened != handle ? -1 : code;
                             }});
        calls.push_back({"close", [handle] { return Zk_Close_Driver(handle); }, {0, code_of("Zk_Close_Driver", 50)}});
        calls.push_back({"state", [name] {
                             double state = 0;
                             int type = 0;
                             const int code = Zk_Get_Info_DeviceName(name, 2, &state, nullptr, &type);
                             return code == 0 && state != 1 && state != 2 ? -1 : code;
                         }});
        calls.push_back({"reload", [] {
                             unsigned int count = 0;
                             const int code = Zk_Get_Number_Of_Devices(&count);
                             return code == 0 && count != 1 ? -1 : code;
                         }});
        {
            Watchdog watchdog(std::string("opens and closes of ") + name);
            EXPECT_THAT(run_counted(calls, 25), ::testing::IsEmpty());
        }
        EXPECT_EQ(open(name), handle);
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
        expect_no_violations();
    }
}

// Two devices' callbacks act on each other's device at once: each would wait
// for the other's callback to return. Exactly one of them is refused with
// 100 and changes nothing; the other completes, and the device it left alone
// streams on.
TEST_F(Lifecycle, callbacks_acting_on_each_others_device_never_wait_for_each_other) {
    struct Action {
        const char* name;
        const char* function;
        int (*call)(unsigned int other, const char* other_alias);
        int left_stop, left_close; // what the target answers afterwards
    };
    const Action actions[] = {
        {"stop", "Zk_Stop_Acquisition", [](unsigned int other, const char*) { return Zk_Stop_Acquisition(other); },
         code_of("Zk_Stop_Acquisition", 101), 0},
        {"close", "Zk_Close_Driver", [](unsigned int other, const char*) { return Zk_Close_Driver(other); },
         code_of("Zk_Stop_Acquisition", 50), code_of("Zk_Close_Driver", 50)},
        {"reopen", "Zk_Init_Driver",
         [](unsigned int, const char* alias) {
             unsigned int handle = 0;
             return Zk_Init_Driver(&handle, alias);
         },
         code_of("Zk_Stop_Acquisition", 101), 0},
    };
    const std::pair<const char*, const char*> pairs[] = {
        {"MRV", "MRK-4959"}, {"MRV", "WENO-82"}, {"MRV-4267C", "WENO-9"}, {"MRH", "MRK-4262"}};

    struct Side {
        unsigned int handle = 0;
        const char* alias = nullptr;
        Side* other = nullptr;
        const Action* action = nullptr;
        std::latch* both_arrived = nullptr;
        std::atomic<bool> acting{false};
        std::atomic<long> callbacks{0};
        std::promise<int> result;
    };
    auto callback = [](zk_u32, void* user, zk_u32*, zk_u32) {
        Side& side = *static_cast<Side*>(user);
        ++side.callbacks;
        if (side.acting.exchange(true)) return;
        side.both_arrived->arrive_and_wait();
        side.result.set_value(side.action->call(side.other->handle, side.other->alias));
    };

    for (const auto& [first, second] : pairs) {
        for (const Action& action : actions) {
            SCOPED_TRACE(std::string(action.name) + " between " + first + " and " + second);
            use({first, second});
            std::latch both_arrived(2);
            std::vector<std::unique_ptr<LockstepTicks>> ticks;
            Side sides[2];
            sides[0].alias = first;
            sides[1].alias = second;
            for (int i = 0; i < 2; ++i) {
                Side& side = sides[i];
                side.other = &sides[1 - i];
                side.action = &action;
                side.both_arrived = &both_arrived;
                side.handle = open(side.alias);
                start_stream(side.handle, family(side.alias), ticks);
                if (HasFatalFailure()) return;
            }
            Watchdog watchdog(std::string(action.name) + " between " + first + " and " + second);
            for (Side& side : sides) {
                ASSERT_EQ(Zk_Start_Buffer_Data_Request(side.handle, callback, -1,
                                                       static_cast<int>(family(side.alias).stream.size()), &side),
                          0);
            }
            const int results[2] = {sides[0].result.get_future().get(), sides[1].result.get_future().get()};
            const int refused = code_of(action.function, 100);
            ASSERT_THAT(results, ::testing::UnorderedElementsAre(0, refused));
            // The refused side's device was the target of the one that completed.
            Side& completed = results[0] == 0 ? sides[0] : sides[1];
            Side& target = *completed.other;
            EXPECT_EQ(Zk_Stop_Acquisition(target.handle), action.left_stop);
            EXPECT_EQ(Zk_Close_Driver(target.handle), action.left_close);
            // The device nobody acted on streams on.
            const long seen = completed.callbacks.load();
            while (completed.callbacks.load() < seen + 10) std::this_thread::yield();
            EXPECT_EQ(Zk_Stop_Acquisition(completed.handle), 0);
            EXPECT_EQ(Zk_Close_Driver(completed.handle), 0);
        }
    }
}

// A stop from another thread holds the target's turn at its starts and stops
// and waits for the target's callback, which stops a second device whose
// callback stops the target again and again: the families that guard their
// starts and stops with a lock of their own register that wait before the
// lock, so the cycle is refused instead of closing. The target is stopped
// exactly once.
TEST_F(Lifecycle, a_stop_waiting_for_a_callback_that_stops_a_device_whose_callback_stops_it) {
    const std::pair<const char*, const char*> pairs[] = {{"MRV-4267C", "WENO-9"}, {"WENO-9", "MRV-4267C"}};
    struct Shared {
        unsigned int target = 0, other = 0;
        std::atomic<bool> stopping{false};
        std::latch* both_arrived = nullptr;
    };
    struct Side {
        Shared* shared = nullptr;
        bool is_target = false;
        std::atomic<bool> acting{false};
        std::vector<int> results; // the callback's own, read after it returned
    };
    auto callback = [](zk_u32, void* user, zk_u32*, zk_u32) {
        Side& side = *static_cast<Side*>(user);
        Shared& shared = *side.shared;
        if (side.acting.exchange(true)) return;
        shared.both_arrived->arrive_and_wait();
        while (!shared.stopping.load()) std::this_thread::yield();
        if (side.is_target) {
            side.results.push_back(Zk_Stop_Acquisition(shared.other));
            return;
        }
        for (int i = 0; i < 2000; ++i) side.results.push_back(Zk_Stop_Acquisition(shared.target));
    };
    for (const auto& [target, other] : pairs) {
        SCOPED_TRACE(std::string("stopping ") + target + " against " + other);
        use({target, other});
        std::latch both_arrived(3); // and this thread
        Shared shared;
        shared.both_arrived = &both_arrived;
        Side sides[2];
        std::vector<std::unique_ptr<LockstepTicks>> ticks;
        shared.target = open(target);
        shared.other = open(other);
        start_stream(shared.target, family(target), ticks);
        start_stream(shared.other, family(other), ticks);
        if (HasFatalFailure()) return;
        sides[0].is_target = true;
        for (Side& side : sides) side.shared = &shared;
        ASSERT_EQ(Zk_Start_Buffer_Data_Request(shared.target, callback, -1, 1, &sides[0]), 0);
        ASSERT_EQ(Zk_Start_Buffer_Data_Request(shared.other, callback, -1, 1, &sides[1]), 0);
        int stopped = 0;
        {
            Watchdog watchdog(std::string("stopping ") + target + " against " + other);
            both_arrived.arrive_and_wait();
            shared.stopping.store(true);
            stopped = Zk_Stop_Acquisition(shared.target);
            // The other device's callback returns once it has made its calls.
            EXPECT_THAT(Zk_Stop_Acquisition(shared.other),
                        ::testing::AnyOf(0, code_of("Zk_Stop_Acquisition", 101)));
        }
        const int refused = code_of("Zk_Stop_Acquisition", 100), idle = code_of("Zk_Stop_Acquisition", 101);
        EXPECT_THAT(sides[0].results, ::testing::ElementsAre(::testing::AnyOf(0, refused)));
        int stops = stopped == 0 ? 1 : 0;
        EXPECT_THAT(stopped, ::testing::AnyOf(0, idle));
        for (const int result : sides[1].results) {
            EXPECT_THAT(result, ::testing::AnyOf(0, refused, idle));
            if (result == 0) ++stops;
        }
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(Zk_Close_Driver(shared.target), 0);
        EXPECT_EQ(Zk_Close_Driver(shared.other), 0);
    }
}

// Each family's model streams while threads of their own read the library's
// lists and states, the device's ports, parameters, buffer status and single
// readings: every call answers as the family does, and the stream hands out
// every sample.
TEST_F(Lifecycle, each_familys_stream_runs_on_while_the_calls_the_header_allows_run_together) {
    const int timed = code_of("Zk_Get_SingleAcquisition", 100);
    struct Row {
        const char* family;
        std::set<int> single_reading; // what a single reading answers during the timed run
        std::set<int> ports;          // what a port read answers during it
    };
    const Row rows[] = {
        {"MRV", {timed}, {0}},
        {"MRV-4267C", {timed}, {0}},
        {"MRH", {0}, {0}},
        {"MRK-4959", {0}, {0}},
        {"MRK-4262", {0}, {0}},
        // Its ports come from the stream, which parameter 14 leaves without them.
        {"WENO-82", {timed}, {code_of("Zk_Get_DI", 100)}},
        {"WENO-9", {0}, {0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.family);
        const Family& f = family(row.family);
        use({row.family});
        const unsigned int handle = open(row.family);
        std::vector<std::unique_ptr<LockstepTicks>> ticks;
        start_stream(handle, f, ticks);
        if (HasFatalFailure()) return;
        // A parameter every alias of the type has.
        const unsigned int parameter = static_cast<unsigned int>(prototype_parameters(f.record.type).begin()->first);
        std::vector<ParallelCall> calls = library_calls({row.family});
        calls.push_back(port_reads(handle, row.ports));
        calls.push_back({"parameter", [handle, parameter] {
                             double number = 0;
                             int type = 0;
                             return Zk_Get_Parameters(handle, parameter, &number, nullptr, &type);
                         }});
        calls.push_back({"buffer status", [handle] {
                             int count = 0;
                             return Zk_Get_Buffer_Status(handle, &count);
                         }});
        calls.push_back({"single reading", [handle] {
                             zk_u32 values[4] = {};
                             return Zk_Get_SingleAcquisition(handle, values, 4);
                         },
                         row.single_reading});
        const size_t samples = 1000 * f.stream.size();
        ParallelRun run;
        {
            Watchdog watchdog(std::string("calls together on ") + row.family);
            run = run_in_parallel(calls, {handle}, samples);
        }
        EXPECT_THAT(run.failures, ::testing::IsEmpty());
        EXPECT_GE(run.samples[handle].size(), samples);
        if (f.timer_paced) {
            EXPECT_EQ(sim_get(f.card_name, "missed_ticks"), 0);
        }
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
        expect_no_violations();
    }
}

} // namespace
