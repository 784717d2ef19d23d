#pragma once
// Virtual WENO-82 modules behind an in-process library context: a fixture of
// modules, a configuration naming them, and probes of what the modules saw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/hex_bytes.h"
#include "support/virtual_hardware_test.h"


struct ModuleEntry {
    const char* model;   // "weno-8257a"
    const char* type;    // "WENO-8257A"
    const char* ids;     // "B3C09140", as the unique identifier spells them
    std::string serial;
    std::string alias;
};

// Every WENO-82 model, with serial "S<n>" and alias "A<n>".
const std::vector<ModuleEntry>& every_model();

class Weno82Test : public VirtualHardwareTest {
protected:
    Weno82Test() { violation_meaning = "the driver broke the modules' protocol"; }
    static void SetUpTestSuite();
    void SetUp() override;

    // Installs the modules (self-describing values, time-outs scaled to 5 %,
    // protocol violations counted, not fatal), a configuration with one device
    // per module and starts a library context.
    void use_modules(const std::vector<ModuleEntry>& modules);
    // A single WENO-8257A "W1" under alias "A1" (and a 16-input WENO-8283CE
    // "W2" under "A2").
    void use_standard_modules();
    // For the next configuration: alias parameters over the type's own, and ids the aliases lack.
    std::vector<Parameter> alias_parameters;
    std::vector<int> missing_alias_parameters;

    // What the host wrote to the interface, oldest first.
    static Bytes host_writes(const std::string& serial);
    static void clear_logs();
    static double model(const std::string& serial, const char* key);
    static void set_model(const std::string& serial, const char* key, double value);

    // Configures a channel list (param0, param1 pairs) and, when frequency > 0, the timing.
    static void configure(unsigned int handle, const std::vector<std::pair<zk_u32, zk_u32>>& list,
                          double frequency = 0);
    // Drains the buffer until at least samples are taken or timeout_ms pass.
    // The modules stream on the host's clock: the bound lies far above the
    // stream's own time, so that a busy machine never cuts one short.
    static std::vector<zk_u32> drain(unsigned int handle, size_t samples, int timeout_ms = 30000);
};

// The host writes split into requests, in order.
std::vector<Bytes> requests_of(const Bytes& writes);
