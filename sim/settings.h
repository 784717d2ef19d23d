#pragma once
// Settings of the virtual hardware, read without locks on every access.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

class Settings {
public:
    Settings() { restore_defaults(); }
    void restore_defaults();

    // By name, as the fixture and the control API give them; unknown names and
    // values out of range are refused.
    void set(std::string_view name, double value);
    double get(std::string_view name) const;
    // The value of a fixture scalar for a setting (true/false, decimal or 0x-hex, a real).
    static double parse(std::string_view name, const std::string& text);

    double timeout_scale() const { return timeout_scale_.load(std::memory_order_relaxed); }
    int ox9162_version() const { return ox9162_version_.load(std::memory_order_relaxed); }
    int ox952_version() const { return ox952_version_.load(std::memory_order_relaxed); }
    uint32_t d2xx_version() const { return d2xx_version_.load(std::memory_order_relaxed); }
    bool abort_on_violation() const { return abort_on_violation_.load(std::memory_order_relaxed); }
    bool logging() const { return logging_.load(std::memory_order_relaxed); }

private:
    std::atomic<double> timeout_scale_;
    std::atomic<int> ox9162_version_;
    std::atomic<int> ox952_version_;
    std::atomic<uint32_t> d2xx_version_;
    std::atomic<bool> abort_on_violation_;
    std::atomic<bool> logging_;
};

} // namespace sim
