/*
 * Installs virtual WENO-82 modules from a generated fixture text, writes a configuration with one
 * device per module, and starts a library context sized to them. Tests call use_modules or
 * use_standard_modules first; the probes host_writes, model, set_model and clear_logs then read or
 * steer the simulated modules by serial. requests_of splits the host's raw writes into requests
 * using the five-byte header's length nibbles.
 */
#include "weno82_fixture.h"

#include <algorithm>
#include <chrono>

#include "core/outside_libraries.h"

// The list is built once, on first call, and the same instance is returned after that.
const std::vector<ModuleEntry>& every_model() {
    static const std::vector<ModuleEntry> models = {
        {"weno-8257", "WENO-8257", "0403C250", "S1", "A1"},
        {"weno-8257a", "WENO-8257A", "B3C09140", "S2", "A2"},
        {"weno-8257e", "WENO-8257E", "B3C09141", "S3", "A3"},
        {"weno-8257ca", "WENO-8257CA", "B3C09142", "S4", "A4"},
        {"weno-8257ce", "WENO-8257CE", "B3C09143", "S5", "A5"},
        {"weno-8257da", "WENO-8257DA", "B3C09146", "S6", "A6"},
        {"weno-8257de", "WENO-8257DE", "B3C09147", "S7", "A7"},
        {"weno-8283ca", "WENO-8283CA", "B3C09144", "S8", "A8"},
        {"weno-8283ce", "WENO-8283CE", "B3C09145", "S9", "A9"},
    };
    return models;
}

void Weno82Test::SetUpTestSuite() { load_shared_libraries(); }

void Weno82Test::SetUp() {
    // Fails the test before the base set-up if the shared library did not load, reporting why.
    ASSERT_TRUE(ftd2xx_library().loaded()) << ftd2xx_library().failure();
    VirtualHardwareTest::SetUp();
}

void Weno82Test::use_modules(const std::vector<ModuleEntry>& modules) {
    // Time-outs are scaled to 5 % and protocol violations are counted rather than ending the run.
    std::string fixture = "settings: {timeout_scale: 0.05, abort_on_violation: false}\nmodules:\n";
    for (const ModuleEntry& m : modules)
        fixture += "  - {model: " + std::string(m.model) + ", serial: " + m.serial +
                   ", options: {values: self-describing}}\n";
    load_fixture(fixture);
    // A fatal failure while loading the fixture leaves no modules to configure, so the set-up
    // stops here.
    if (HasFatalFailure()) return;

    std::vector<ConfiguredDeviceRecord> devices;
    for (const ModuleEntry& m : modules)
        devices.push_back({m.type, std::string("usb1_") + m.ids + m.serial, "sn:" + m.serial, m.serial, m.alias,
                           alias_parameters, missing_alias_parameters});
    write_configuration(devices);
    start_library_context(modules.size());
}

void Weno82Test::use_standard_modules() {
    use_modules({{"weno-8257a", "WENO-8257A", "B3C09140", "W1", "A1"},
                 {"weno-8283ce", "WENO-8283CE", "B3C09145", "W2", "A2"}});
}

Bytes Weno82Test::host_writes(const std::string& serial) {
    // Reads at most 64 KiB, then trims to the count actually returned.
    Bytes bytes(64 * 1024);
    uint32_t count = 0;
    EXPECT_EQ(zk_sim_interface_bytes(serial.c_str(), ZK_SIM_HOST_WRITES, bytes.data(),
                                     static_cast<uint32_t>(bytes.size()), &count),
              ZK_SIM_OK)
        << zk_sim_refusal();
    bytes.resize(count);
    return bytes;
}

void Weno82Test::clear_logs() { ASSERT_EQ(zk_sim_clear_logs(), ZK_SIM_OK); }

double Weno82Test::model(const std::string& serial, const char* key) { return sim_get(serial, key); }

void Weno82Test::set_model(const std::string& serial, const char* key, double value) {
    ASSERT_TRUE(sim_set(serial, key, value));
}

void Weno82Test::configure(unsigned int handle, const std::vector<std::pair<zk_u32, zk_u32>>& list, double frequency) {
    for (int code : configure_channels(handle, list, true)) ASSERT_EQ(code, 0);
    if (frequency > 0) timing(handle, frequency);
}

std::vector<zk_u32> Weno82Test::drain(unsigned int handle, size_t samples, int timeout_ms) {
    return drain_buffer(handle, samples, std::chrono::milliseconds(timeout_ms), 4096, true);
}

std::vector<Bytes> requests_of(const Bytes& writes) {
    std::vector<Bytes> requests;
    size_t at = 0;
    while (at + 5 <= writes.size()) {
        // Bytes 1 to 4 each hold one nibble of the payload length, lowest first; "82 00 00 00 00"
        // gives length 0, a five-byte request.
        const size_t length = writes[at + 1] + 16u * writes[at + 2] + 256u * writes[at + 3] + 4096u * writes[at + 4];
        // A last request whose payload is cut off is kept short instead of reading past the end.
        const size_t end = std::min(writes.size(), at + 5 + length);
        requests.emplace_back(writes.begin() + static_cast<std::ptrdiff_t>(at),
                              writes.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
    return requests;
}
