#pragma once
// A virtual WENO-9322 behind an in-process library context: the module, a
// configuration naming it, and what the module saw.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../support/hex_bytes.h"
#include "support/virtual_hardware_test.h"

// The module's serial suffix and its interfaces' serial numbers.
inline const std::string module_serial = "X";
inline const std::string control_serial = "930X";
inline const std::string data_serial = "931X";

// One accepted register write: address and value.
using RegisterWrite = std::pair<int, int>;

class Weno9Test : public VirtualHardwareTest {
protected:
    Weno9Test() { violation_meaning = "the driver broke the module's protocol"; }
    static void SetUpTestSuite();
    void SetUp() override;

    // Installs the module (self-describing values unless options say
    // otherwise, read time-outs of 0.5 s) and a configuration with alias
    // "W9", and starts a library context.
    void use_module(const std::string& options = "values: self-describing");
    unsigned int open_module() { return open("W9"); }

    // Register writes the module accepted since the last clear, oldest first.
    static std::vector<RegisterWrite> register_writes();
    // What the host wrote to the control interface, and its interface events.
    static Bytes control_writes();
    static std::vector<ZkSimInterfaceEvent> events(const std::string& serial);
    static void clear_logs();
    static double model(const char* key);
    static void set_model(const char* key, double value);

    static void configure(unsigned int handle, const std::vector<std::pair<zk_u32, zk_u32>>& list,
                          double frequency = 0);
    static std::vector<zk_u32> drain(unsigned int handle, size_t samples, int timeout_ms = 10000);
};

// Frames of self-describing samples in the list's order, consecutive from
// first: the low 12 bits count frames, bits 14-15 name the input, 12-13 its range.
void expect_frames(const std::vector<zk_u32>& samples, const std::vector<std::pair<zk_u32, zk_u32>>& list,
                   unsigned first);
