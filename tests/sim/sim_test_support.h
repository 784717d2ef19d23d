#pragma once
// Helpers of the virtual-hardware tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "temporary_directory.h"
#include "zorek_sim/control.h"

// Installs fixture text in this process only.
inline void load_fixture(const std::string& yaml) {
    ASSERT_EQ(zk_sim_load_fixture_text(yaml.c_str()), ZK_SIM_OK) << zk_sim_refusal();
}

// A fixture file that programs started by the test read too.
class SharedFixture {
public:
    explicit SharedFixture(const std::string& yaml) : path_(directory_.write("fixture.yaml", yaml)) {
        setenv("ZOREK_VIRTUAL_HARDWARE", path_.c_str(), 1);
        zk_sim_reset();
    }
    ~SharedFixture() {
        unsetenv("ZOREK_VIRTUAL_HARDWARE");
        zk_sim_reset();
    }
    const std::string& path() const { return path_; }

private:
    TemporaryDirectory directory_;
    std::string path_;
};

// Test case base: every case starts from an empty virtual hardware.
class VirtualHardwareTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zk_sim_reset(), ZK_SIM_OK); }
    void TearDown() override { zk_sim_reset(); }
};

inline uint64_t call_count(const char* export_name) {
    uint64_t count = 0;
    EXPECT_EQ(zk_sim_call_count(export_name, &count), ZK_SIM_OK) << zk_sim_refusal();
    return count;
}

inline double model_value(const char* device, const char* key) {
    double value = -1;
    EXPECT_EQ(zk_sim_get(device, key, &value), ZK_SIM_OK) << zk_sim_refusal();
    return value;
}
