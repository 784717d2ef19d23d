// The D2XX provider on the virtual library: opening by identity, handles that
// outlive rescans, replugging, stale input, and every kind of bad input.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "core/ftdi_d2xx_provider_error.h"
#include "core/locales.h"
#include "core/translations.h"
#include "main_log.h"
#include "virtual_modules.h"

namespace {

using namespace std::chrono_literals;

// Two loopback modules with the same vid and pid that differ only in serial. A lookup that matched
// on vid and pid alone could therefore open the wrong one.
const char* const modules_a_and_b = R"(
modules:
  - {model: loopback, vid: 0xB3C0, pid: 0x91F0, serial: MODA}
  - {model: loopback, vid: 0xB3C0, pid: 0x91F0, serial: MODB}
)";

// Module A described again on port 9 with list_position 0. It brings A back after
// zk_sim_remove_device, listed ahead of the modules already present.
const char* const module_a_again = "{model: loopback, vid: 0xB3C0, pid: 0x91F0, serial: MODA, port: 9, list_position: 0}";

// Each test starts with both fixture modules listed and `a` holding a clone of MODA's device, not
// yet open.
class Provider : public VirtualModules {
protected:
    void SetUp() override {
        // The fixture has to be loaded before rescan, and clone_of can only find MODA in the
        // listing that rescan produced, so these steps run in this order.
        VirtualModules::SetUp();
        use_fixture(modules_a_and_b);
        rescan();
        a = clone_of("MODA");
        // A fatal failure in SetUp keeps the test body from running, so no test touches a null
        // `a`.
        ASSERT_TRUE(a);
    }

    // Owned by the fixture; each test opens and closes it through the UsbDevice interface.
    std::unique_ptr<UsbDevice> a;
};

TEST_F(Provider, an_open_module_keeps_its_handle_across_rescans_and_hot_plug) {
    // A is opened while it sits at one list index. The rescans and the MODC inserted at
    // list_position 0 then move it to another index.
    a->open();
    rescan();
    rescan();
    ASSERT_EQ(zk_sim_add_module("{model: loopback, vid: 0xB3C0, pid: 0x91F0, serial: MODC, list_position: 0}"),
              ZK_SIM_OK)
        << zk_sim_refusal();
    rescan();
    ASSERT_EQ(provider().device_information().size(), 3u);
    // The serial field is read with a bound of 16. MODC at index 0 proves the listing shifted
    // under A's open handle.
    EXPECT_EQ(bounded_d2xx_text(provider().device_information()[0].SerialNumber, 16), "MODC") << "listed before A";

    // The echo goes through the handle taken before the rescans. Getting the same bytes back shows
    // the handle still reaches A rather than whatever now sits at its old index.
    EXPECT_EQ(echo(a->main_interface(), {1, 2, 3, 4}), (std::vector<uint8_t>{1, 2, 3, 4}));
    std::unique_ptr<UsbDevice> b = clone_of("MODB");
    b->open();
    // Each module's open count shows B's open went to MODB, no open landed on the newly plugged
    // MODC, and A was not reopened.
    EXPECT_EQ(opens_of("MODB"), 1);
    EXPECT_EQ(opens_of("MODA"), 1);
    EXPECT_EQ(opens_of("MODC"), 0);
    EXPECT_EQ(echo(b->main_interface(), {9}), (std::vector<uint8_t>{9}));
    EXPECT_EQ(listed("MODA").Flags & FT_FLAGS_OPENED, 1u);
    EXPECT_EQ(provider().interface_state(a->main_interface()), InterfaceState::open);
    b->close();
    a->close();
    // After both closes, A's interface is reported free again, so closing released the handle the
    // provider kept across rescans.
    EXPECT_EQ(provider().interface_state(a->main_interface()), InterfaceState::free);
}

TEST_F(Provider, a_streaming_module_keeps_reading_while_others_are_listed_opened_and_plugged_in) {
    // MODA is set to stream. The reader below expects each byte to be one more than the one before
    // it.
    ASSERT_EQ(zk_sim_set("MODA", "stream", 2000000), ZK_SIM_OK) << zk_sim_refusal();
    a->open();
    std::atomic<bool> stop{false};
    // Shared with the reader thread. The main thread reads it only after join.
    std::string broken; // what went wrong in the stream, if anything
    size_t blocks = 0;
    std::thread reader([&] {
        // Every read must return the whole 1040-byte block; anything shorter is recorded as a
        // short read.
        std::vector<uint8_t> block(1040);
        // -1 means no byte seen yet. The cast makes 255 followed by 0 count as in order, since
        // static_cast<uint8_t>(255 + 1) is 0.
        int previous = -1;
        try {
            // The loop stops at the main thread's request or at the first problem, so `broken`
            // keeps the first fault found.
            while (!stop.load() && broken.empty()) {
                if (provider().read(a->main_interface(), block.data(), block.size()) != block.size())
                    broken = "a short read";
                for (const uint8_t byte : block) {
                    if (previous >= 0 && byte != static_cast<uint8_t>(previous + 1)) broken = "a lost byte";
                    previous = byte;
                }
                ++blocks;
            }
        } catch (const Error& e) {
            broken = e.what();
        }
    });
    // Each of the 20 rounds rescans, opens and closes B, and plugs a new module at list_position
    // 0. A's list index therefore shifts while the reader keeps using its handle.
    for (int round = 0; round < 20; ++round) {
        rescan();
        std::unique_ptr<UsbDevice> b = clone_of("MODB");
        b->open();
        EXPECT_EQ(provider().interface_state(b->main_interface()), InterfaceState::open);
        b->close();
        // A distinct serial per round, MODP0 to MODP19, so every add is a new module rather than a
        // duplicate.
        const std::string plugged = "MODP" + std::to_string(round);
        ASSERT_EQ(zk_sim_add_module(("{model: loopback, vid: 0xB3C0, pid: 0x91F0, list_position: 0, serial: " +
                                     plugged + "}")
                                        .c_str()),
                  ZK_SIM_OK)
            << zk_sim_refusal();
    }
    // The reader has to be joined before `broken` and `blocks` are read, since both are written by
    // that thread without synchronisation.
    stop = true;
    reader.join();
    EXPECT_EQ(broken, "");
    EXPECT_GT(blocks, 0u);
    a->close();
}

// Two providers in one process, as two copies of the driver library have: D2XX's
// list is the process's, so another copy's enumeration between this one's
// lookup and open would hand the open another module's index.
TEST_F(Provider, another_copys_enumeration_waits_until_an_open_has_taken_its_module) {
    // A second provider over the same library shares D2XX's process-wide device list with the
    // fixture's provider.
    FtdiD2xxProvider other_copy(ftd2xx_library(), test_models);
    // MODA's FT_Open is delayed, holding the opener between taking its index and completing.
    ASSERT_EQ(zk_sim_delay("FT_Open", "MODA", 1, 300000), ZK_SIM_OK) << zk_sim_refusal();
    std::thread opener([&] { a->open(); });
    // The open is counted before it waits: from now on it holds its index.
    uint64_t open_calls = 0;
    // This polls until the delayed FT_Open has been counted, so the other copy's enumeration below
    // starts while that open is still waiting. The 10 s bound fails the test only if nothing ever
    // arrives.
    for (auto bound = std::chrono::steady_clock::now() + 10s; open_calls == 0;) { // a bound for a hang only
        ASSERT_EQ(zk_sim_call_count("FT_Open", &open_calls), ZK_SIM_OK);
        ASSERT_LT(std::chrono::steady_clock::now(), bound);
        std::this_thread::sleep_for(1ms);
    }
    // MODC at list_position 0 would shift A's index, so an enumeration slipped in before the open
    // took its module would send the open to MODC.
    ASSERT_EQ(zk_sim_add_module("{model: loopback, vid: 0xB3C0, pid: 0x91F0, serial: MODC, list_position: 0}"),
              ZK_SIM_OK)
        << zk_sim_refusal();
    other_copy.close_all();
    // Per the comment above the test, this scan has to wait for the pending open before it
    // enumerates.
    other_copy.scan();
    // The enumeration ended after the delayed FT_Open had taken its module.
    EXPECT_EQ(opens_of("MODA"), 1);
    opener.join();

    EXPECT_EQ(opens_of("MODA"), 1);
    // No open reached MODC, and the echo below works, so the delayed open kept A's index.
    EXPECT_EQ(opens_of("MODC"), 0);
    EXPECT_EQ(echo(a->main_interface(), {5, 6, 7}), (std::vector<uint8_t>{5, 6, 7}));
    // The other copy lists A, B and the added MODC.
    EXPECT_EQ(other_copy.device_information().size(), 3u);
    a->close();
}

TEST_F(Provider, a_module_replugged_on_another_port_is_opened_where_it_is_now) {
    // A is removed while not open. Opening it then fails with code 54 and the interface is
    // reported absent rather than free.
    ASSERT_EQ(zk_sim_remove_device("MODA"), ZK_SIM_OK);
    EXPECT_EQ(error_code_of([&] { a->open(); }), 54);
    EXPECT_EQ(provider().interface_state(a->main_interface()), InterfaceState::absent);
    ASSERT_EQ(zk_sim_add_module(module_a_again), ZK_SIM_OK) << zk_sim_refusal();
    // The same device object opens A at its new place in the listing; the new LocId confirms it is
    // the replugged entry.
    a->open();
    EXPECT_EQ(opens_of("MODA"), 1);
    EXPECT_EQ(listed("MODA").LocId, 0x91u);
    EXPECT_EQ(echo(a->main_interface(), {5, 6}), (std::vector<uint8_t>{5, 6}));
    a->close();
}

TEST_F(Provider, stale_input_is_purged_at_open) {
    const uint8_t stale[] = {0xEE, 0xEE, 0xEE};
    // Bytes are queued in MODA's input before any open. They have to be gone once open returns.
    ASSERT_EQ(zk_sim_queue_stale_input("MODA", stale, 3), ZK_SIM_OK) << zk_sim_refusal();
    a->open();
    // Zero bytes waiting, and an echo returning only what was sent, show the open purged the stale
    // input rather than just skipping it.
    EXPECT_EQ(provider().bytes_available(a->main_interface()), 0u);
    EXPECT_EQ(echo(a->main_interface(), {1, 2, 3}), (std::vector<uint8_t>{1, 2, 3}));
    a->close();
}

TEST_F(Provider, flow_control_and_bit_mode_reach_the_interface) {
    a->open();
    // The settings are checked against the simulated model's own state, so they must reach the
    // interface and not stop in the provider.
    provider().set_flow_control(a->main_interface(), FT_FLOW_RTS_CTS, 0x11, 0x13);
    provider().set_bit_mode(a->main_interface(), 0xFF, FT_BITMODE_SYNC_FIFO);
    EXPECT_EQ(model_value("MODA", "flow"), FT_FLOW_RTS_CTS);
    EXPECT_EQ(model_value("MODA", "bit_mode"), FT_BITMODE_SYNC_FIFO);
    EXPECT_EQ(model_value("MODA", "bit_mask"), 0xFF);
    // A mode value the model refuses comes back as an Error naming FT_SetBitMode and its status.
    EXPECT_EQ(error_text_of([&] { provider().set_bit_mode(a->main_interface(), 0xFF, 0x41); }),
              "FTDI D2XX error func:FT_SetBitMode ft_status:6");
    a->close();
}

TEST_F(Provider, handles_left_open_are_closed_with_the_provider) {
    // The interface is opened on the provider directly, so no UsbDevice will close it.
    provider().open(a->main_interface());
    // Replacing the provider must close the handle it still holds. A fresh provider reports absent
    // until it has listed anything.
    use_models(test_models);
    EXPECT_EQ(provider().interface_state(a->main_interface()), InterfaceState::absent) << "a new provider lists nothing";
    rescan();
    // After rescanning, the interface is free, so the old provider's handle was closed rather than
    // leaked.
    EXPECT_EQ(provider().interface_state(a->main_interface()), InterfaceState::free);
}

TEST_F(Provider, a_refusal_of_the_virtual_hardware_reaches_the_log_with_its_reason) {
    TemporaryDirectory scratch;
    // A plain file named runtime, pointed to below where a directory is expected.
    const std::string not_a_directory = scratch.write("runtime", "");
    // A fixture naming a model that does not exist, so the simulator refuses it at its first line.
    const std::string broken_fixture = scratch.write("broken.yaml", "modules: [{model: no-such-model}]\n");
    struct Case {
        const char* what;
        std::function<std::string()> error_of_act;
        std::string error;
        std::string logged;
    };
    const Case cases[] = {
        {"the runtime directory is a file",
         [&] {
             // The variable is saved here and restored right after the open, so later cases and
             // tests see the original runtime directory.
             const std::string runtime = getenv("ZOREK_VIRTUAL_RUNTIME_DIR");
             setenv("ZOREK_VIRTUAL_RUNTIME_DIR", not_a_directory.c_str(), 1);
             const std::string error = error_text_of([&] { a->open(); });
             setenv("ZOREK_VIRTUAL_RUNTIME_DIR", runtime.c_str(), 1);
             return error;
         },
         "FTDI D2XX error func:FT_Open ft_status:18",
         "D2XX FT_Open ft_status:18: runtime directory " + not_a_directory + " is not a directory"},
        {"the fixture file is broken",
         [&] {
             setenv("ZOREK_VIRTUAL_HARDWARE", broken_fixture.c_str(), 1);
             // Resetting the simulator makes it read the fixture named by ZOREK_VIRTUAL_HARDWARE
             // again, and the rescan below reaches the broken file.
             zk_sim_reset();
             return error_text_of([&] { rescan(); });
         },
         "FTDI D2XX error func:FT_CreateDeviceInfoList ft_status:18",
         "D2XX FT_CreateDeviceInfoList ft_status:18: FT_CreateDeviceInfoList: " + broken_fixture +
             ":1: unknown module model 'no-such-model'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Matching lines are counted before the act, so exactly one new line is required and an
        // earlier identical line cannot satisfy the check.
        const size_t logged_before = main_log_lines_with(c.logged);
        EXPECT_EQ(c.error_of_act(), c.error);
        EXPECT_EQ(main_log_lines_with(c.logged), logged_before + 1);
    }
}

TEST_F(Provider, an_interface_another_process_holds_is_refused_with_that_reason_in_the_current_language) {
    const struct {
        const char* language;
        const char* error;
    } cases[] = {
        {"en_US", "FT_Open: interface MODA is open in another process"},
        {"cs_CZ", "FT_Open: rozhraní MODA je otevřeno v jiném procesu"},
    };
    // The child process holds interface 0. Waiting for its "held" line ensures the hold is in
    // place before any open here.
    ChildProcess holder(ZK_SIM_PEER, {"hold-interface", "0"});
    ASSERT_EQ(holder.read_line(), "held");
    // The active catalog is saved so the language switches below do not carry over to other tests.
    Translations* before = current_catalog.load();
    {
        LocalesManager locales;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.language);
            locales.find(c.language)->activate();
            // Two separate opens are made, one checked for the code and one for the localized
            // text. Each must be refused the same way.
            EXPECT_EQ(error_code_of([&] { a->open(); }), 902);
            EXPECT_EQ(error_text_of([&] { a->open(); }), c.error);
            // A refused open must leave the device marked not opened.
            EXPECT_FALSE(a->opened);
        }
        // The saved catalog is restored inside the block, before `locales` is destroyed.
        current_catalog.store(before);
    }
    // Closing the child's input lets it release the interface; exit status 0 shows it held and
    // released cleanly.
    holder.close_input();
    EXPECT_EQ(holder.wait(), 0);
}

// --- Bad input: one table ----------------------------------------------------

class BadInput : public Provider {
public:
    using VirtualModules::echo;
    using VirtualModules::provider;
    using VirtualModules::rescan;
    // These accessors let the case lambdas, which are not members, reach the fixture's module and
    // interface.
    UsbDevice& module_a() { return *a; }
    const UsbInterface& a_interface() { return a->main_interface(); }
    // The child process holding the interface in the other-process case; it is reset at the start
    // of every case.
    std::unique_ptr<ChildProcess> peer;

    void read(size_t count, size_t expected = 0) {
        // One byte more than count keeps data() pointing at a real buffer even when count is 0.
        // The expected default of 0 suits the cases that expect an Error instead.
        std::vector<uint8_t> bytes(count + 1);
        EXPECT_EQ(provider().read(a_interface(), bytes.data(), count), expected);
    }
    void write(size_t count, size_t expected = 0) {
        std::vector<uint8_t> bytes(count + 1);
        EXPECT_EQ(provider().write(a_interface(), bytes.data(), count), expected);
    }
    void unplug_a() { ASSERT_EQ(zk_sim_remove_device("MODA"), ZK_SIM_OK) << zk_sim_refusal(); }
    void open_and_unplug_a() {
        a->open();
        unplug_a();
    }
    // Fails the export's next call.
    static void fail_next(const char* export_name, const char* device, FT_STATUS status) {
        // The status is passed as an int. It reappears as the ft_status number in the provider's
        // error text.
        ASSERT_EQ(zk_sim_fail(export_name, device, 1, static_cast<int>(status)), ZK_SIM_OK) << zk_sim_refusal();
    }
    void expect_state(InterfaceState state) { EXPECT_EQ(provider().interface_state(a_interface()), state); }
    // Used after a failure to show nothing was left behind: A can still be opened, echo a byte,
    // and close.
    void expect_a_opens_again() {
        a->open();
        EXPECT_EQ(echo(a_interface(), {7}), std::vector<uint8_t>{7});
        a->close();
    }
};

using Step = std::function<void(BadInput&)>;

// One row of the table, run by the test below on fresh hardware and a fresh provider.
struct BadInputCase {
    const char* what;
    Step prepare; // may be empty
    Step act;
    // When code is 0, text must be empty too, since the act must not throw.
    int code;         // 0: the act succeeds
    const char* text; // of the error
    // When set, the act must not change the simulator's D2XX call count: the provider has to
    // reject the input itself.
    bool no_d2xx_call;
    Step after; // may be empty
};

const char* const not_connected = "device is not connected";

const BadInputCase bad_input_cases[] = {
    {"D2XX absent: nothing found, no error", {},
     [](BadInput&) {
         // A default-constructed Ftd2xx, which the provider treats as a missing driver. Scanning
         // finds nothing and names ftd2xx, without throwing.
         Ftd2xx absent;
         FtdiD2xxProvider without(absent, test_models);
         without.close_all();
         without.scan();
         EXPECT_TRUE(without.found().empty());
         EXPECT_EQ(without.missing_drivers(), std::deque<std::string>{"ftd2xx"});
     },
     0, "", false, {}},
    {"D2XX absent: open refused", {},
     [](BadInput& t) {
         Ftd2xx absent;
         FtdiD2xxProvider without(absent, test_models);
         // Opening with no driver throws code 4 rather than reaching D2XX.
         without.open(t.a_interface());
     },
     4, "missing driver", false, {}},
    {"the list count fails", [](BadInput&) { BadInput::fail_next("FT_CreateDeviceInfoList", nullptr, FT_OTHER_ERROR); },
     [](BadInput& t) { t.provider().scan(); }, 902, "FTDI D2XX error func:FT_CreateDeviceInfoList ft_status:18", false,
     [](BadInput& t) {
         // A failed count leaves no partial listing. The next rescan recovers both modules, so the
         // failure was not remembered.
         EXPECT_TRUE(t.provider().device_information().empty());
         t.rescan();
         EXPECT_EQ(t.provider().found().size(), 2u);
     }},
    {"the list fails", [](BadInput&) { BadInput::fail_next("FT_GetDeviceInfoList", nullptr, FT_IO_ERROR); },
     [](BadInput& t) { t.rescan(); }, 902, "FTDI D2XX error func:FT_GetDeviceInfoList ft_status:4", false,
     [](BadInput& t) {
         // When the list itself fails, both the raw information and the found modules stay empty
         // instead of keeping an earlier scan's entries.
         EXPECT_TRUE(t.provider().device_information().empty());
         EXPECT_TRUE(t.provider().found().empty());
         t.rescan();
         EXPECT_EQ(t.provider().found().size(), 2u);
     }},
    {"open of an absent interface", [](BadInput& t) { t.unplug_a(); }, [](BadInput& t) { t.module_a().open(); }, 54,
     not_connected, false, [](BadInput& t) { t.expect_state(InterfaceState::absent); }},
    {"open of an interface open here", [](BadInput& t) { t.module_a().open(); },
     [](BadInput& t) { t.module_a().clone()->open(); }, 902, "FTDI D2XX error func:FT_Open ft_status:3", false,
     [](BadInput& t) {
         EXPECT_EQ(t.echo(t.a_interface(), {1}), std::vector<uint8_t>{1}) << "the first keeps its handle";
         t.module_a().close();
     }},
    {"open of an interface open in another process",
     [](BadInput& t) {
         t.peer = std::make_unique<ChildProcess>(ZK_SIM_PEER, std::vector<std::string>{"hold-interface", "0"});
         ASSERT_EQ(t.peer->read_line(), "held");
     },
     [](BadInput& t) { t.module_a().open(); }, 902, "FT_Open: interface MODA is open in another process", false,
     [](BadInput& t) {
         // The interface held by the peer reads as open here. Once the peer exits it reads free,
         // and A can be opened.
         t.expect_state(InterfaceState::open);
         t.peer->close_input();
         EXPECT_EQ(t.peer->wait(), 0);
         t.expect_state(InterfaceState::free);
         t.expect_a_opens_again();
     }},
    {"FT_SetTimeouts fails at open", [](BadInput&) { BadInput::fail_next("FT_SetTimeouts", "MODA", FT_IO_ERROR); },
     [](BadInput& t) { t.module_a().open(); }, 902, "FTDI D2XX error func:FT_SetTimeouts ft_status:4", false,
     [](BadInput& t) {
         // A failed setting during open must drop the new handle, leaving A not opened and its
         // interface free.
         EXPECT_FALSE(t.module_a().opened);
         t.expect_state(InterfaceState::free);
         t.expect_a_opens_again();
     }},
    {"the queue query fails at open", [](BadInput&) { BadInput::fail_next("FT_GetQueueStatus", "MODA", FT_IO_ERROR); },
     [](BadInput& t) { t.module_a().open(); }, 902, "FTDI D2XX error func:FT_GetQueueStatus ft_status:4", false,
     [](BadInput& t) {
         t.expect_state(InterfaceState::free);
         t.expect_a_opens_again();
     }},
    {"read of an interface not open", {}, [](BadInput& t) { t.read(10); }, 902,
     "FTDI D2XX error func:FT_Read ft_status:1", true, {}},
    {"write of an interface not open", {}, [](BadInput& t) { t.write(10); }, 902,
     "FTDI D2XX error func:FT_Write ft_status:1", true, {}},
    {"queue status of an interface not open", {}, [](BadInput& t) { t.provider().bytes_available(t.a_interface()); },
     902, "FTDI D2XX error func:FT_GetQueueStatus ft_status:1", true, {}},
    {"purge of an interface not open", {}, [](BadInput& t) { t.provider().purge(t.a_interface()); }, 902,
     "FTDI D2XX error func:FT_GetQueueStatus ft_status:1", true, {}},
    {"flow control of an interface not open", {},
     [](BadInput& t) { t.provider().set_flow_control(t.a_interface(), FT_FLOW_RTS_CTS, 0, 0); }, 902,
     "FTDI D2XX error func:FT_SetFlowControl ft_status:1", true, {}},
    {"bit mode of an interface not open", {},
     [](BadInput& t) { t.provider().set_bit_mode(t.a_interface(), 0xFF, FT_BITMODE_SYNC_FIFO); }, 902,
     "FTDI D2XX error func:FT_SetBitMode ft_status:1", true, {}},
    {"close of an interface not open", {}, [](BadInput& t) { t.provider().close(t.a_interface()); }, 0, "", true, {}},
    {"read of an unplugged module", [](BadInput& t) { t.open_and_unplug_a(); },
     [](BadInput& t) {
         // A read time-out far longer than any pause of this machine: 200 s.
         ASSERT_EQ(zk_sim_set_setting("timeout_scale", 100), ZK_SIM_OK);
         // The clock starts just before the read, so only the read's own delay is measured.
         const auto start = std::chrono::steady_clock::now();
         try {
             t.read(10);
         } catch (...) {
             EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << "at once, not after the time-out";
             // The Error is rethrown so the test loop still records its code and text.
             throw;
         }
     },
     902, "FTDI D2XX error func:FT_Read ft_status:4", false, [](BadInput& t) { t.module_a().close(); }},
    {"write of an unplugged module", [](BadInput& t) { t.open_and_unplug_a(); }, [](BadInput& t) { t.write(10); }, 902,
     "FTDI D2XX error func:FT_Write ft_status:4", false, [](BadInput& t) { t.module_a().close(); }},
    {"queue status of an unplugged module", [](BadInput& t) { t.open_and_unplug_a(); },
     [](BadInput& t) { t.provider().bytes_available(t.a_interface()); }, 902,
     "FTDI D2XX error func:FT_GetQueueStatus ft_status:4", false, [](BadInput& t) { t.module_a().close(); }},
    {"purge of an unplugged module ends silently", [](BadInput& t) { t.open_and_unplug_a(); },
     [](BadInput& t) { t.provider().purge(t.a_interface()); }, 0, "", false,
     [](BadInput& t) { t.module_a().close(); }},
    {"close of an unplugged module forgets the handle", [](BadInput& t) { t.open_and_unplug_a(); },
     [](BadInput& t) { t.module_a().close(); }, 0, "", false,
     [](BadInput& t) {
         // After close, a read reports the not-open status, so the handle for the unplugged module
         // was forgotten.
         EXPECT_EQ(error_text_of([&] { t.read(1); }), "FTDI D2XX error func:FT_Read ft_status:1");
         ASSERT_EQ(zk_sim_add_module(module_a_again), ZK_SIM_OK) << zk_sim_refusal();
         t.expect_a_opens_again();
     }},
    {"read of nothing", [](BadInput& t) { t.module_a().open(); }, [](BadInput& t) { t.read(0); }, 0, "", true,
     [](BadInput& t) { t.module_a().close(); }},
    {"write of nothing", [](BadInput& t) { t.module_a().open(); }, [](BadInput& t) { t.write(0); }, 0, "", true,
     [](BadInput& t) { t.module_a().close(); }},
};

TEST_F(BadInput, gets_a_clear_error_and_leaves_nothing_behind) {
    for (const BadInputCase& c : bad_input_cases) {
        SCOPED_TRACE(c.what);
        // Each case on hardware and a provider of its own.
        peer.reset();
        use_models(test_models);
        use_fixture(modules_a_and_b);
        rescan();
        a = clone_of("MODA");
        if (c.prepare) c.prepare(*this);
        // The snapshot is taken after prepare, so only calls made by the act are counted against
        // no_d2xx_call.
        const uint64_t calls_before = d2xx_calls();
        int code = 0;
        std::string text;
        try {
            c.act(*this);
        } catch (const Error& e) {
            code = e.code();
            text = e.what();
        }
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(text, c.text);
        if (c.no_d2xx_call) {
            EXPECT_EQ(d2xx_calls(), calls_before);
        }
        // The after step runs even when the code or text did not match, so every case still tidies
        // up and checks recovery.
        if (c.after) c.after(*this);
    }
}

} // namespace
