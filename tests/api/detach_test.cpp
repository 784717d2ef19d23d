// The detach while devices stream and calls are under way: the devices of
// the copies and of the library stop first, calls that come meanwhile answer
// "missing driver", calls under way end before anything they use goes, and
// the copies go before the library.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/zorek_lyn36_slave.h"
#include "api_fixture.h"
#include "support/watchdog.h"

namespace {

using namespace std::chrono_literals;

// What a stand-in copy saw, kept outside it: it outlives the copy.
struct CopyEvents {
    std::mutex mutex;
    std::vector<std::string> events;
    std::atomic<bool> call_inside{false};
    std::atomic<bool> unloaded{false};

    void add(const std::string& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return events;
    }
};

// A copy that records its closes and its unload; its Zk_Get_DI stays inside
// until the detach has begun and then until the copy is unloaded, or a
// while (a copy kept loaded never ends the wait).
class StandInCopy : public ZorekLyn36Slave {
public:
    explicit StandInCopy(CopyEvents& events) : ZorekLyn36Slave("TEST", "/nonexistent"), events_(events) {}
    ~StandInCopy() override {
        events_.add(events_.call_inside ? "unloaded with a call inside" : "unloaded");
        events_.unloaded = true;
    }
    bool can_close() const override { return true; }
    int Zk_Close_Driver(unsigned int handle) override {
        events_.add("closes " + std::to_string(handle));
        return 0;
    }
    int Zk_Get_DI(unsigned int, unsigned int, zk_u32*, unsigned int) override {
        CopyEvents& events = events_; // this copy may be gone before the call returns
        events.call_inside = true;
        while (library_context() != nullptr) std::this_thread::sleep_for(100us);
        for (auto bound = std::chrono::steady_clock::now() + 200ms; !events.unloaded;) {
            if (std::chrono::steady_clock::now() > bound) break;
            std::this_thread::sleep_for(100us);
        }
        events.call_inside = false;
        return 0;
    }

private:
    CopyEvents& events_;
};

class Detach : public ApiTest {
protected:
    // The stand-in copy, loaded and holding handle 1000.
    void add_copy() {
        auto copy = std::make_unique<StandInCopy>(copy_events);
        context().record_subdriver_handle(1000, copy.get());
        context().subdrivers["TEST"] = std::move(copy);
    }
    // One channel at 1 kHz into the buffer.
    unsigned int start_stream() {
        hardware.script.continuous = true;
        hardware.present = {{"fake_1", "S1"}};
        write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}});
        const unsigned int handle = open("a");
        EXPECT_EQ(Zk_Config_Acquisition(handle, 0, 0, 0, 1), 0);
        double frequency = 1000, period = 0;
        EXPECT_EQ(Zk_Config_Timing_Acquisition(handle, &frequency, &period), 0);
        EXPECT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        return handle;
    }

    CopyEvents copy_events;
};

// A callback that, once called, waits for the detach to begin and then asks
// the buffer's status and what the answer means.
struct CallingIn {
    std::atomic<bool> called{false};
    std::atomic<bool> answered{false};
    int code = -1;
    std::string function, message;

    static void callback(zk_u32 id, void* user, zk_u32*, zk_u32) {
        CallingIn& self = *static_cast<CallingIn*>(user);
        if (self.answered) return;
        self.called = true;
        while (library_context() != nullptr) std::this_thread::sleep_for(100us);
        int count = 0;
        self.code = Zk_Get_Buffer_Status(id, &count);
        char function[ZK_TEXT_SIZE] = {}, message[ZK_TEXT_SIZE] = {};
        EXPECT_EQ(Zk_Get_ErrorMessage(static_cast<unsigned int>(self.code), function, message), 0);
        self.function = function;
        self.message = message;
        self.answered = true;
    }
};

// The callback's calls get "missing driver" instead of waiting for the
// detach, which joins the callback's thread when it has returned.
TEST_F(Detach, a_callback_calling_in_meanwhile_is_answered_missing_driver_and_joined) {
    Watchdog watchdog("the detach with a callback calling in", 60s);
    ASSERT_EQ(Zk_Set_Parameters(0, 350, 1.0, nullptr, 1, 0), 0); // English
    const unsigned int handle = start_stream();
    CallingIn calling_in;
    ASSERT_EQ(Zk_Start_Buffer_Data_Request(handle, CallingIn::callback, -1, 1, &calling_in), 0);
    while (!calling_in.called) std::this_thread::sleep_for(100us);
    const std::weak_ptr<GenericDevice> device = context().library.device_entries()[0]->instance;

    remove_library_context();
    EXPECT_TRUE(calling_in.answered);
    EXPECT_EQ(calling_in.code, 10004);
    EXPECT_EQ(calling_in.function, "Zk_Get_Buffer_Status");
    EXPECT_EQ(calling_in.message, "missing driver");
    EXPECT_TRUE(device.expired());
}

// The copy's devices are closed before the copy goes, while it is whole.
TEST_F(Detach, the_copies_devices_are_closed_before_the_copies_are_unloaded) {
    start_stream();
    add_copy();
    remove_library_context();
    EXPECT_EQ(copy_events.taken(), (std::vector<std::string>{"closes 1000", "unloaded"}));
}

// A forwarded call inside the copy when the detach begins returns before
// the copy goes; a call that comes meanwhile answers "missing driver".
TEST_F(Detach, a_call_under_way_ends_before_the_copy_is_unloaded) {
    Watchdog watchdog("the detach with a call under way", 60s);
    add_copy();
    zk_u32 value = 0;
    std::atomic<int> code{-1};
    std::thread caller([&] { code = Zk_Get_DI(1000, 0, &value, 1); });
    while (!copy_events.call_inside) std::this_thread::sleep_for(100us);
    std::thread detach([] { remove_library_context(); });
    while (library_context() != nullptr) std::this_thread::sleep_for(100us);
    EXPECT_EQ(Zk_Get_DI(1000, 0, &value, 1), 15004);
    detach.join();
    caller.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(copy_events.taken(), (std::vector<std::string>{"closes 1000", "unloaded"}));
}

} // namespace
