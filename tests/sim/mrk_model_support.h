#pragma once
// A virtual MRK counter card on a manual clock, opened through the OX952
// access library, with both windows' seams: the base of the MRK model tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sim_test_support.h"
#include "zorek_outside/ox952.h"

namespace mrk_test {

constexpr uint32_t mrk4959c = 0x210, mrk4959e = 0x212, mrk4262c = 0x214, mrk4262e = 0x216;

class MrkModel : public VirtualHardwareTest {
protected:
    // One card at bus 1 slot 1 on a manual clock unless the options say
    // otherwise, opened; the device id picks the model.
    void load(uint32_t device_id, const std::string& options = "") {
        if (!card_.empty()) close();
        std::string all = options.find("manual_clock") == std::string::npos ? "manual_clock: 1" : "";
        if (!options.empty()) all += (all.empty() ? "" : ", ") + options;
        card_ = "ox952:1:1";
        char entry[1024];
        std::snprintf(entry, sizeof entry,
                      "settings: {abort_on_violation: false}\n"
                      "cards: [{bridge: ox952, device_id: 0x%X, bus: 1, slot: 1, options: {%s}}]",
                      device_id, all.c_str());
        load_fixture(entry);
        uint32_t count = 0;
        ASSERT_EQ(OX952_CardsInSystem(&count), ZK_CARD_OK);
        ASSERT_EQ(OX952_Open(0, 1), ZK_CARD_OK) << zk_sim_refusal();
        ASSERT_EQ(OX952_RegisterAccess(0, ZK_CARD_WINDOW_REGISTERS, &registers_), ZK_CARD_OK) << zk_sim_refusal();
        ASSERT_EQ(OX952_RegisterAccess(0, ZK_CARD_WINDOW_UART, &uart_), ZK_CARD_OK) << zk_sim_refusal();
    }
    void close() {
        uint32_t count = 0;
        char first[256] = "";
        EXPECT_EQ(zk_sim_violations(&count, first, sizeof first), ZK_SIM_OK);
        EXPECT_EQ(count, 0u) << first;
        OX952_Close(0);
        card_.clear();
    }
    void TearDown() override {
        if (!card_.empty()) close();
        VirtualHardwareTest::TearDown();
    }

    uint8_t read(uint32_t offset) { return registers_.read8(registers_.context, offset); }
    void write(uint32_t offset, uint32_t value) { registers_.write32(registers_.context, offset, value); }
    // Values wider than a byte: consecutive cells, lowest byte first.
    uint32_t read24(uint32_t offset) { return read(offset) | read(offset + 4) << 8 | read(offset + 8) << 16; }
    void write24(uint32_t offset, uint32_t value) {
        for (unsigned i = 0; i < 3; ++i) write(offset + 4 * i, (value >> (8 * i)) & 0xFF);
    }
    // UART register u.
    uint8_t uart_read(unsigned u) { return uart_.read8(uart_.context, 4 * u); }
    void uart_write(unsigned u, uint32_t value) { uart_.write32(uart_.context, 4 * u, value); }

    void set(const std::string& key, double value) {
        ASSERT_EQ(zk_sim_set(card_.c_str(), key.c_str(), value), ZK_SIM_OK) << key << ": " << zk_sim_refusal();
    }
    double get(const std::string& key) { return model_value(card_.c_str(), key.c_str()); }
    void run_us(double microseconds) { set("advance_us", microseconds); }
    double now_us() { return get("card_time_us"); }
    // A refused request whose text holds text.
    void expect_refused(int result, const std::string& text, const std::string& what) {
        EXPECT_EQ(result, ZK_SIM_REFUSED) << what;
        EXPECT_NE(std::string(zk_sim_refusal()).find(text), std::string::npos) << what << ": " << zk_sim_refusal();
    }

    ZkRegisterAccess registers_{};
    ZkRegisterAccess uart_{};
    std::string card_;
};

} // namespace mrk_test
