/*
 * Holds the bridge table, the process-wide order of log entries, the card constructor and the
 * module's port methods; the model calls those methods with the module mutex held to see whether
 * an interface is open, how much room its handle's queue has, and to push bytes into that queue.
 */
#include "devices.h"

#include <atomic>

#include "hardware.h"

namespace sim {

namespace {

// Indexed by the Bridge enum's value, so the entries keep its order.
constexpr BridgeInfo bridges[] = {
    {"ox9162", "OX9162", 1, {2048, 0}},
    {"ox952", "OX952", 2, {1024, 32}},
};

constexpr size_t card_log_entries = 4096;

} // namespace

const BridgeInfo& bridge_info(Bridge bridge) { return bridges[static_cast<unsigned>(bridge)]; }

uint64_t next_sequence() {
    static std::atomic<uint64_t> sequence{0};
    // The first sequence number handed out is 1.
    return ++sequence;
}

Card::Card(Bridge bridge, uint32_t device_id, uint32_t bus, uint32_t slot, std::unique_ptr<CardModel> model)
    : bridge(bridge), device_id(device_id), bus(bus), slot(slot),
      name(std::string(bridge_info(bridge).name) + ":" + std::to_string(bus) + ":" + std::to_string(slot)),
      model(std::move(model)), log(card_log_entries) {
    const BridgeInfo& info = bridge_info(bridge);
    // Both seams are always set up; a one-window bridge gets window size 0 for the second.
    for (unsigned w = 0; w < 2; ++w) seams[w] = {this, w, info.window_size[w]};
}

bool Module::is_open(unsigned interface) const { return interfaces[interface]->handle != nullptr; }

size_t Module::space(unsigned interface) const {
    const auto& handle = interfaces[interface]->handle;
    return handle ? handle->queue.space() : 0;
}

size_t Module::deliver(unsigned interface, const uint8_t* bytes, size_t count) {
    const auto& handle = interfaces[interface]->handle;
    // With no open handle, all bytes count as taken, so the model never stalls on a closed
    // interface.
    if (!handle) return count; // nobody listens: the bytes are lost
    const size_t queued = handle->queue.push(bytes, count);
    // Blocked readers wake only when something was queued.
    if (queued > 0) changed.notify_all();
    return queued;
}

bool Module::answers_to(const std::string& text) const {
    if (text == serial) return true;
    for (const auto& interface : interfaces)
        if (text == interface->serial) return true;
    return false;
}

void log_event(Interface& interface, uint32_t kind, uint32_t a, uint32_t b, uint32_t c) {
    if (!Hardware::get().settings.logging()) return;
    interface.events.push({next_sequence(), nanoseconds_of(Clock::now()), kind, a, b, c});
}

} // namespace sim
