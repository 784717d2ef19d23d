#include "weno82_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "api/library_context.h"
#include "core/configuration.h"
#include "core/configuration_storage.h"
#include "core/outside_libraries.h"
#include "../support/hex_bytes.h"

const std::vector<ModuleSpec>& every_model() {
    static const std::vector<ModuleSpec> models = {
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
    ASSERT_TRUE(ftd2xx_library().loaded()) << ftd2xx_library().failure();
    setenv("ZOREK_LYN36_USER_DIR", (directory.path() + "/user").c_str(), 1);
    setenv("ZOREK_LYN36_SYSTEM_DIR", (directory.path() + "/system").c_str(), 1);
    ASSERT_EQ(zk_sim_reset(), ZK_SIM_OK);
}

void Weno82Test::TearDown() {
    remove_library_context(); // closes the devices while the modules are there
    expect_no_violations();
    zk_sim_reset();
}

void Weno82Test::expect_no_violations() {
    uint32_t count = 0;
    char first[256] = "";
    EXPECT_EQ(zk_sim_violations(&count, first, sizeof first), ZK_SIM_OK) << zk_sim_refusal();
    EXPECT_EQ(count, 0u) << "the driver broke the modules' protocol, first: " << first;
}

void Weno82Test::use_modules(const std::vector<ModuleSpec>& modules) {
    // A new fixture forgets the violations so far.
    expect_no_violations();
    std::string fixture = "settings: {timeout_scale: 0.05, abort_on_violation: false}\nmodules:\n";
    for (const ModuleSpec& m : modules)
        fixture += "  - {model: " + std::string(m.model) + ", serial: " + m.serial +
                   ", options: {values: self-describing}}\n";
    ASSERT_EQ(zk_sim_load_fixture_text(fixture.c_str()), ZK_SIM_OK) << zk_sim_refusal();

    ConfigurationStorage storage;
    Configuration document(&storage);
    document.use_local_scope = true;
    for (const ModuleSpec& m : modules) {
        auto device = std::make_unique<ConfiguredDevice>();
        device->device_type = m.type;
        device->unique_identifier = std::string("usb1_") + m.ids + m.serial;
        device->readable_unique_identifier = "sn:" + m.serial;
        device->serial_number = m.serial;
        // As the administration program makes them: the type's parameters.
        ParameterMap& map = device->aliases[m.alias];
        for (const auto& [id, num] : std::vector<std::pair<int, double>>{
                 {0, 0}, {14, 0}, {71, 0}, {72, 0}, {73, 0}, {74, 0}, {75, 3}, {76, 8}, {280, 0}})
            map[id] = {id, num, "", parameter_has_number};
        for (const Parameter& p : alias_parameters) map[p.param] = p;
        for (int id : missing_alias_parameters) map.erase(id);
        document.devices.push_back(std::move(device));
    }
    document.save(per_user_scope);
    install_library_context(std::make_unique<LibraryContext>());
    unsigned int count = 0;
    ASSERT_EQ(Zk_Get_Number_Of_Devices(&count), 0); // reads the configuration
    ASSERT_EQ(count, modules.size());
}

void Weno82Test::use_standard_modules() {
    use_modules({{"weno-8257a", "WENO-8257A", "B3C09140", "W1", "A1"},
                 {"weno-8283ce", "WENO-8283CE", "B3C09145", "W2", "A2"}});
}

unsigned int Weno82Test::open(const std::string& alias) {
    unsigned int handle = 0xFFFFFFFF;
    EXPECT_EQ(Zk_Init_Driver(&handle, alias.c_str()), 0) << alias << ": " << error_message(0).second;
    return handle;
}

Bytes Weno82Test::host_writes(const std::string& serial) {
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

double Weno82Test::model(const std::string& serial, const char* key) {
    double value = -1;
    EXPECT_EQ(zk_sim_get(serial.c_str(), key, &value), ZK_SIM_OK) << zk_sim_refusal();
    return value;
}

void Weno82Test::set_model(const std::string& serial, const char* key, double value) {
    ASSERT_EQ(zk_sim_set(serial.c_str(), key, value), ZK_SIM_OK) << zk_sim_refusal();
}

std::string Weno82Test::info_text(unsigned int handle) {
    return library_context()->library.find_entry(handle).opened_device().info_text();
}

double Weno82Test::state_of(const std::string& alias) {
    double number = -1;
    char text[ZK_TEXT_SIZE] = "";
    int type = 0;
    EXPECT_EQ(Zk_Get_Info_DeviceName(alias.c_str(), 2, &number, text, &type), 0);
    return number;
}

std::pair<std::string, std::string> Weno82Test::error_message(int code) {
    char function[ZK_TEXT_SIZE] = "";
    char message[ZK_TEXT_SIZE] = "";
    Zk_Get_ErrorMessage(static_cast<unsigned int>(code), function, message);
    return {function, message};
}

void Weno82Test::configure(unsigned int handle, const std::vector<std::pair<zk_u32, zk_u32>>& list, double frequency) {
    for (size_t i = 0; i < list.size(); ++i)
        ASSERT_EQ(Zk_Config_Acquisition(handle, list[i].first, list[i].second, static_cast<unsigned int>(i),
                                        static_cast<unsigned int>(list.size())),
                  0);
    if (frequency <= 0) return;
    double period = 0;
    ASSERT_EQ(Zk_Config_Timing_Acquisition(handle, &frequency, &period), 0);
}

std::vector<zk_u32> Weno82Test::drain(unsigned int handle, size_t samples, int timeout_ms) {
    std::vector<zk_u32> taken;
    std::vector<zk_u32> block(4096);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (taken.size() < samples && std::chrono::steady_clock::now() < deadline) {
        int received = 0;
        const size_t wanted = std::min(block.size(), samples - taken.size());
        const int result = Zk_Get_Buffer_Data(handle, block.data(), static_cast<unsigned int>(wanted), &received);
        if (result != 0) break;
        taken.insert(taken.end(), block.begin(), block.begin() + received);
        if (received == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return taken;
}

std::vector<Bytes> requests_of(const Bytes& writes) {
    std::vector<Bytes> requests;
    size_t at = 0;
    while (at + 5 <= writes.size()) {
        const size_t length = writes[at + 1] + 16u * writes[at + 2] + 256u * writes[at + 3] + 4096u * writes[at + 4];
        const size_t end = std::min(writes.size(), at + 5 + length);
        requests.emplace_back(writes.begin() + static_cast<std::ptrdiff_t>(at),
                              writes.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
    return requests;
}
