/*
 * Runs end-to-end tests over virtual hardware. SetUp points the configuration directories into the
 * test's temporary directory and resets the virtual hardware with violations counted. A test then
 * loads a fixture, writes a configuration and starts a library context. TearDown removes that
 * context before checking violations and resetting again. The other helpers wrap the library's
 * exports and the virtual hardware's control calls, turning their results into gtest expectations.
 */
#include "support/virtual_hardware_test.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>

#include "support/user_configuration.h"

ParameterMap prototype_parameters(const std::string& type_name) {
    std::optional<ParameterMap> parameters = type_parameters(type_name);
    // For an unknown type, the alias then holds only the test's overrides.
    if (!parameters) {
        ADD_FAILURE() << "no device model of type " << type_name;
        return {};
    }
    return *parameters;
}

void VirtualHardwareTest::SetUp() {
    // Set again in every test, so every configuration read and write goes into this test's own
    // directory.
    setenv("ZOREK_LYN36_USER_DIR", (directory.path() + "/user").c_str(), 1);
    setenv("ZOREK_LYN36_SYSTEM_DIR", (directory.path() + "/system").c_str(), 1);
    ASSERT_EQ(zk_sim_reset(), ZK_SIM_OK);
    // Violations are counted instead of aborting, so expect_no_violations can report the first
    // one.
    ASSERT_EQ(zk_sim_set_setting("abort_on_violation", 0), ZK_SIM_OK);
}

void VirtualHardwareTest::TearDown() {
    remove_library_context(); // closes the devices while the virtual hardware is there
    // Checked after the devices are closed, so rules broken while closing count too.
    expect_no_violations();
    // The variable is only unset when load_fixture set it.
    if (!fixture_path.empty()) unsetenv("ZOREK_VIRTUAL_HARDWARE");
    zk_sim_reset();
}

void VirtualHardwareTest::expect_no_violations() const {
    uint32_t count = 0;
    char first[256] = "";
    // Up to 255 characters of the first violation's text are kept.
    EXPECT_EQ(zk_sim_violations(&count, first, sizeof first), ZK_SIM_OK) << zk_sim_refusal();
    EXPECT_EQ(count, 0u) << violation_meaning << ", first: " << first;
}

void VirtualHardwareTest::load_fixture(const std::string& text, bool as_file) {
    expect_no_violations(); // a new fixture forgets them
    if (as_file) {
        // The file sits in the test's directory and is removed with it; fixture_path tells
        // TearDown that the variable must be unset.
        fixture_path = directory.write("fixture.yaml", text);
        setenv("ZOREK_VIRTUAL_HARDWARE", fixture_path.c_str(), 1);
        ASSERT_EQ(zk_sim_reset(), ZK_SIM_OK);
    } else {
        ASSERT_EQ(zk_sim_load_fixture_text(text.c_str()), ZK_SIM_OK) << zk_sim_refusal();
    }
}

void VirtualHardwareTest::write_configuration(const std::vector<ConfiguredDeviceRecord>& devices) {
    std::vector<UserDevice> stored;
    for (const ConfiguredDeviceRecord& wanted : devices) {
        // An alias starts as the type's parameters, as the administration program makes it.
        ParameterMap alias = prototype_parameters(wanted.type);
        // Overrides replace the type's values by id. Missing ids are erased afterwards, so an id
        // that is both overridden and missing ends up absent.
        for (const Parameter& p : wanted.overrides) alias[p.param] = p;
        for (int id : wanted.missing) alias.erase(id);
        stored.push_back({wanted.type, wanted.unique_identifier, wanted.readable_identifier, wanted.serial,
                          wanted.alias, std::move(alias)});
    }
    save_user_configuration(stored);
}

void VirtualHardwareTest::start_library_context(std::optional<size_t> devices) {
    install_library_context(std::make_unique<LibraryContext>());
    if (!devices) return;
    unsigned int count = 0;
    // Zk_Get_Number_Of_Devices returns 0 on success, and count must equal the expected number of
    // devices exactly.
    ASSERT_EQ(Zk_Get_Number_Of_Devices(&count), 0); // reads the configuration
    ASSERT_EQ(count, *devices);
}

unsigned int VirtualHardwareTest::open(const std::string& alias) {
    // Starts with all bits set, so a failed init hands back that value instead of 0.
    unsigned int handle = 0xFFFFFFFF;
    EXPECT_EQ(Zk_Init_Driver(&handle, alias.c_str()), 0) << alias << ": " << error_message(0).second;
    return handle;
}

std::vector<int> VirtualHardwareTest::configure_channels(unsigned int handle,
                                                         const std::vector<std::pair<zk_u32, zk_u32>>& list,
                                                         bool stop_at_failure) {
    std::vector<int> codes;
    for (size_t i = 0; i < list.size(); ++i) {
        // Each call gets its index and the list's length; for example, three entries give indexes
        // 0, 1 and 2, each with length 3.
        codes.push_back(Zk_Config_Acquisition(handle, list[i].first, list[i].second, static_cast<zk_u32>(i),
                                              static_cast<int>(list.size())));
        if (stop_at_failure && codes.back() != 0) break;
    }
    return codes;
}

double VirtualHardwareTest::timing(unsigned int handle, double frequency) {
    double period = 0;
    EXPECT_EQ(Zk_Config_Timing_Acquisition(handle, &frequency, &period), 0);
    // Returns the frequency as the call left it; the period is dropped.
    return frequency;
}

std::vector<zk_u32> VirtualHardwareTest::drain_buffer(unsigned int handle, size_t samples,
                                                      std::chrono::milliseconds timeout, size_t block_size,
                                                      bool up_to_samples, int* result) {
    std::vector<zk_u32> taken;
    std::vector<zk_u32> block(block_size);
    if (result) *result = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (taken.size() < samples && std::chrono::steady_clock::now() < deadline) {
        int received = 0;
        // With up_to_samples, for example samples 100, 90 words taken and a block of 64, the
        // request asks for 10.
        const size_t wanted = up_to_samples ? std::min(block.size(), samples - taken.size()) : block.size();
        const int code = Zk_Get_Buffer_Data(handle, block.data(), static_cast<zk_u32>(wanted), &received);
        if (code != 0) {
            if (result) *result = code;
            break;
        }
        taken.insert(taken.end(), block.begin(), block.begin() + received);
        // An empty read waits 2 ms before asking again.
        if (received == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return taken;
}

double VirtualHardwareTest::sim_get(const std::string& device, const std::string& key) {
    // -1 stays when the get fails.
    double value = -1;
    EXPECT_EQ(zk_sim_get(device.c_str(), key.c_str(), &value), ZK_SIM_OK) << zk_sim_refusal();
    return value;
}

::testing::AssertionResult VirtualHardwareTest::sim_set(const std::string& device, const std::string& key,
                                                        double value) {
    if (zk_sim_set(device.c_str(), key.c_str(), value) == ZK_SIM_OK) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "zk_sim_set " << device << " " << key << ": " << zk_sim_refusal();
}

std::string VirtualHardwareTest::info_text(unsigned int handle) {
    return library_context()->library.find_entry(handle).opened_device().info_text();
}

double VirtualHardwareTest::state_of(const std::string& alias) {
    double number = -1;
    char text[ZK_TEXT_SIZE] = "";
    int type = 0;
    // Only the number of item 2 is returned; its text and type are dropped.
    EXPECT_EQ(Zk_Get_Info_DeviceName(alias.c_str(), 2, &number, text, &type), 0);
    return number;
}

std::pair<std::string, std::string> VirtualHardwareTest::error_message(int code) {
    char function[ZK_TEXT_SIZE] = "";
    char message[ZK_TEXT_SIZE] = "";
    Zk_Get_ErrorMessage(static_cast<unsigned int>(code), function, message);
    return {function, message};
}
