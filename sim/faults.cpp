/*
 * Keeps a count of calls for each export and two rule lists, injected failures and delays, all
 * under one mutex. An export reports each call through on_call, which counts it and returns the
 * status of the first matching failure rule; delay_for picks a delay the same way. A rule matches
 * on export name and, if it names a device, on that device being one of the names passed with the
 * call.
 */
#include "faults.h"

#include <algorithm>
#include <iterator>

namespace sim {

namespace {

// Every OX9162, OX952 and D2XX export that can be counted, failed or delayed.
constexpr const char* export_names[] = {
    "OX9162_CardsInSystem", "OX9162_Card_BUS", "OX9162_Card_DID", "OX9162_Card_SLOT", "OX9162_BAR4_BaseAdr",
    "OX9162_Open", "OX9162_OpenMulti", "OX9162_Close", "OX9162_IRQ_Wait", "OX9162_IRQ_SetTimeout",
    "OX9162_InterfaceVersion", "OX9162_RegisterAccess",
    "OX952_CardsInSystem", "OX952_Card_BUS", "OX952_Card_DID", "OX952_Card_SLOT", "OX952_BAR11_BaseAdr",
    "OX952_BAR05_BaseAdr", "OX952_Open", "OX952_OpenMulti", "OX952_Close", "OX952_IRQ_Wait",
    "OX952_IRQ_SetTimeout", "OX952_InterfaceVersion", "OX952_RegisterAccess",
    "FT_SetVIDPID", "FT_CreateDeviceInfoList", "FT_GetDeviceInfoList", "FT_GetDeviceInfoDetail",
    "FT_SetTimeouts", "FT_Open", "FT_Close", "FT_Read", "FT_Write", "FT_GetQueueStatus", "FT_GetLibraryVersion",
    "FT_SetBaudRate", "FT_Purge", "FT_ResetDevice", "FT_GetStatus", "FT_SetFlowControl", "FT_SetBitMode",
};

} // namespace

bool is_export_name(std::string_view name) {
    return std::any_of(std::begin(export_names), std::end(export_names),
                       [&](const char* known) { return name == known; });
}

bool is_delayable_export(std::string_view name) {
    // Only these three exports call wait_if_delayed, so a delay set on any other export would
    // never be used.
    return name == "FT_CreateDeviceInfoList" || name == "FT_GetDeviceInfoList" || name == "FT_Open";
}

std::optional<int> Faults::on_call(std::string_view export_name,
                                   std::initializer_list<std::string_view> device_names) {
    std::lock_guard lock(mutex_);
    auto count = counts_.find(std::string(export_name));
    // The count is created on first use, so an export never called reports 0 through count().
    if (count == counts_.end()) count = counts_.emplace(std::string(export_name), 0).first;
    ++count->second;
    for (auto failure = failures_.begin(); failure != failures_.end(); ++failure) {
        if (failure->export_name != export_name) continue;
        if (!failure->device.empty() &&
            std::find(device_names.begin(), device_names.end(), failure->device) == device_names.end())
            continue;
        // A rule whose remaining is zero fails every matching call and is never removed.
        if (failure->remaining == 0) return failure->result;
        // Otherwise each matching call counts the rule down: at 3, calls one and two pass through
        // to later rules, and call three takes the result and removes the rule.
        if (--failure->remaining == 0) {
            const int result = failure->result;
            failures_.erase(failure);
            return result;
        }
    }
    return std::nullopt;
}

void Faults::add(std::string export_name, std::string device, uint32_t call, int result) {
    std::lock_guard lock(mutex_);
    // Rules are checked in the order they were added, so an earlier rule for the same export and
    // device is consulted first.
    failures_.push_back({std::move(export_name), std::move(device), call, result});
}

void Faults::add_delay(std::string export_name, std::string device, uint32_t call, std::chrono::microseconds wait) {
    std::lock_guard lock(mutex_);
    delays_.push_back({std::move(export_name), std::move(device), call, wait});
}

std::chrono::microseconds Faults::delay_for(std::string_view export_name,
                                            std::initializer_list<std::string_view> device_names) {
    std::lock_guard lock(mutex_);
    for (auto delay = delays_.begin(); delay != delays_.end(); ++delay) {
        if (delay->export_name != export_name) continue;
        if (!delay->device.empty() &&
            std::find(device_names.begin(), device_names.end(), delay->device) == device_names.end())
            continue;
        // Delays use the same counting as failures: zero applies every time, and N applies only to
        // the Nth matching call, then the rule is removed.
        if (delay->remaining == 0) return delay->wait;
        if (--delay->remaining == 0) {
            const auto wait = delay->wait;
            delays_.erase(delay);
            return wait;
        }
    }
    return std::chrono::microseconds(0);
}

void Faults::clear_failures() {
    std::lock_guard lock(mutex_);
    // Clears both failures and delays, but keeps the call counts.
    failures_.clear();
    delays_.clear();
}

void Faults::reset() {
    std::lock_guard lock(mutex_);
    failures_.clear();
    delays_.clear();
    // Like clear_failures, but call counts also restart from zero.
    counts_.clear();
}

uint64_t Faults::count(std::string_view export_name) const {
    std::lock_guard lock(mutex_);
    const auto count = counts_.find(std::string(export_name));
    return count == counts_.end() ? 0 : count->second;
}

} // namespace sim
