#pragma once
// Injected export failures and per-export call counts.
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

class Faults {
public:
    // Counts a call of an export on a device known by device_names (none for
    // calls without a device) and returns the injected result when a failure fires.
    std::optional<int> on_call(std::string_view export_name, std::initializer_list<std::string_view> device_names);

    // device empty: every call; call 0: always, else once on the call-th matching call.
    void add(std::string export_name, std::string device, uint32_t call, int result);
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

    mutable std::mutex mutex_;
    std::vector<Failure> failures_;
    std::unordered_map<std::string, uint64_t> counts_;
};

} // namespace sim
