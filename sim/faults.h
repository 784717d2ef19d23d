#pragma once
// Injected export failures and per-export call counts.
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sim {

// Whether name is an export of one of the three libraries.
bool is_export_name(std::string_view name);
// Whether a delay can be set on the export: the D2XX enumeration and open.
bool is_delayable_export(std::string_view name);

class Faults {
public:
    // Counts a call of an export on a device known by device_names (none for
    // calls without a device) and returns the injected result when a failure fires.
    std::optional<int> on_call(std::string_view export_name, std::initializer_list<std::string_view> device_names);

    // device empty: every call; call 0: always, else once on the call-th matching call.
    void add(std::string export_name, std::string device, uint32_t call, int result);
    // The same matching for a wait before the call acts.
    void add_delay(std::string export_name, std::string device, uint32_t call, std::chrono::microseconds wait);
    // How long this call waits before acting (zero for none); counts the
    // call toward the delays only.
    std::chrono::microseconds delay_for(std::string_view export_name,
                                        std::initializer_list<std::string_view> device_names);
    void clear_failures();
    // Failures and counts.
    void reset();
    uint64_t count(std::string_view export_name) const;

private:
    struct Failure {
        std::string export_name;
        std::string device;
        uint32_t remaining; // 0: always
        int result;
    };

    struct Delay {
        std::string export_name;
        std::string device;
        uint32_t remaining; // 0: always
        std::chrono::microseconds wait;
    };

    mutable std::mutex mutex_;
    std::vector<Failure> failures_;
    std::vector<Delay> delays_;
    std::unordered_map<std::string, uint64_t> counts_;
};

} // namespace sim
