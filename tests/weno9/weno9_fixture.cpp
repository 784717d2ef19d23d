/*
 * Drives a simulated WENO-9322 for tests and reads back what it saw. The suite loads shared
 * libraries once, and each test checks that the ftd2xx library loaded before running the base
 * setup. use_module installs the module and a configuration, then starts a context. The readers
 * pull the simulator's logs and counters, and clear_logs zeroes the same "register_writes" count
 * that register_writes walks.
 */
#include "weno9_fixture.h"

#include <chrono>
#include <thread>

#include "core/outside_libraries.h"

void Weno9Test::SetUpTestSuite() { load_shared_libraries(); }

void Weno9Test::SetUp() {
    ASSERT_TRUE(ftd2xx_library().loaded()) << ftd2xx_library().failure();
    VirtualHardwareTest::SetUp();
}

void Weno9Test::use_module(const std::string& options) {
    load_fixture("settings: {timeout_scale: 0.25, abort_on_violation: false}\nmodules:\n"
                 "  - {model: weno-9322, serial: " + module_serial + ", options: {" + options + "}}\n");
    // Stops if the fixture failed fatally, so no configuration or context is set up for a module
    // that was never installed.
    if (HasFatalFailure()) return;
    write_configuration({{"WENO-9322", "usb1_B3C0919F" + control_serial, "sn:" + control_serial, control_serial, "W9"}});
    start_library_context(1);
}

std::vector<RegisterWrite> Weno9Test::register_writes() {
    std::vector<RegisterWrite> writes;
    const int count = static_cast<int>(sim_get(module_serial, "register_writes"));
    for (int i = 0; i < count; ++i) {
        const int entry = static_cast<int>(sim_get(module_serial, "register_write" + std::to_string(i)));
        // Each logged entry packs address times 256 plus value, e.g. 4660 splits into address 18
        // and value 52.
        writes.emplace_back(entry / 256, entry % 256);
    }
    return writes;
}

Bytes Weno9Test::control_writes() {
    Bytes bytes(64 * 1024);
    uint32_t count = 0;
    EXPECT_EQ(zk_sim_interface_bytes(control_serial.c_str(), ZK_SIM_HOST_WRITES, bytes.data(),
                                     static_cast<uint32_t>(bytes.size()), &count),
              ZK_SIM_OK)
        << zk_sim_refusal();
    // Keeps only the bytes the simulator reported writing.
    bytes.resize(count);
    return bytes;
}

std::vector<ZkSimInterfaceEvent> Weno9Test::events(const std::string& serial) {
    std::vector<ZkSimInterfaceEvent> log(4096);
    uint32_t count = 0;
    EXPECT_EQ(zk_sim_interface_log(serial.c_str(), log.data(), static_cast<uint32_t>(log.size()), &count), ZK_SIM_OK)
        << zk_sim_refusal();
    log.resize(count);
    return log;
}

void Weno9Test::clear_logs() {
    ASSERT_EQ(zk_sim_clear_logs(), ZK_SIM_OK);
    ASSERT_TRUE(sim_set(module_serial, "register_writes", 0));
}

double Weno9Test::model(const char* key) { return sim_get(module_serial, key); }

void Weno9Test::set_model(const char* key, double value) { ASSERT_TRUE(sim_set(module_serial, key, value)); }

void Weno9Test::configure(unsigned int handle, const std::vector<std::pair<zk_u32, zk_u32>>& list, double frequency) {
    for (int code : configure_channels(handle, list, true)) ASSERT_EQ(code, 0);
    // A frequency of zero or less leaves the timing untouched.
    if (frequency > 0) timing(handle, frequency);
}

std::vector<zk_u32> Weno9Test::drain(unsigned int handle, size_t samples, int timeout_ms) {
    return drain_buffer(handle, samples, std::chrono::milliseconds(timeout_ms), 1 << 16, true);
}

void expect_frames(const std::vector<zk_u32>& samples, const std::vector<std::pair<zk_u32, zk_u32>>& list,
                   unsigned first) {
    const size_t width = list.size();
    // Samples must hold whole frames, one value per listed channel.
    ASSERT_EQ(samples.size() % width, 0u);
    for (size_t f = 0; f < samples.size() / width; ++f)
        for (size_t c = 0; c < width; ++c) {
            // E.g. input 2, range 1, first 1, frame 0 gives 32768 | 4096 | 1 = 36865, and the
            // frame count wraps every 4096 frames.
            const zk_u32 expected = list[c].first << 14 | list[c].second << 12 | ((first + f) & 0xFFF);
            ASSERT_EQ(samples[f * width + c], expected) << "frame " << f << " channel " << c;
        }
}
