// The control API (zk_sim_*): a thin C shell over the hardware state.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "fixture.h"
#include "hardware.h"
#include "refusal.h"
#include "zorek_sim/control.h"

using namespace sim;

namespace {

Hardware& hardware() { return Hardware::get(); }

template <class Operation>
int control(Operation&& operation) {
    // Every zk_sim_ call returns ZK_SIM_OK when its body finishes, or the refusal's result when it
    // refuses. The body itself returns nothing.
    return refusal_guard(ZK_SIM_REFUSED, [&] {
        operation();
        return ZK_SIM_OK;
    });
}

// Runs operation with the registry locked and the fixture read.
template <class Operation>
int locked_control(Operation&& operation) {
    return control([&] {
        // ensure_fixture runs under the registry mutex, so every lookup in the operation sees the
        // fixture already read.
        std::lock_guard lock(hardware().mutex);
        hardware().ensure_fixture();
        operation();
    });
}

std::string text_of(const char* text, const char* what) {
    // Null text is refused before a std::string is built from it.
    if (!text) refuse(ZK_SIM_REFUSED, "null %s", what);
    return text;
}

void copy_out(char* destination, uint32_t size, const std::string& text) {
    // A null buffer or a size of 0 writes nothing. Otherwise the text is cut to size - 1 bytes and
    // terminated, so size 4 and "abcdef" give "abc".
    if (!destination || size == 0) return;
    const size_t count = std::min<size_t>(text.size(), size - 1);
    std::memcpy(destination, text.data(), count);
    destination[count] = '\0';
}

template <class Parse>
auto entry_of(const char* entry, Parse&& parse) {
    const std::string text = text_of(entry, "entry");
    // A parse error becomes a refusal carrying the parser's message, which zk_sim_refusal then
    // returns.
    try {
        return parse(text);
    } catch (const FixtureError& e) {
        refuse(ZK_SIM_REFUSED, "%s", e.what());
    }
}

Interface& interface_named(const char* serial) {
    Interface* interface = hardware().find_interface(text_of(serial, "serial"));
    if (!interface) refuse(ZK_SIM_REFUSED, "unknown interface '%s'", serial);
    return *interface;
}

// Whether an export can concern the named device at all.
bool export_fits_device(const std::string& export_name, const std::string& device) {
    // A card export fits when its name starts with the card's bridge prefix and an underscore, and
    // a module export fits when it starts with FT_.
    if (Card* card = hardware().find_card(device))
        return export_name.rfind(std::string(bridge_info(card->bridge).prefix) + "_", 0) == 0;
    if (hardware().find_module(device)) return export_name.rfind("FT_", 0) == 0;
    // A name that is neither a card nor a module is refused, and refuse does not return.
    refuse(ZK_SIM_REFUSED, "unknown device '%s'", device.c_str());
}

// What the host set on an interface (it outlives close and reopen), by key:
// "bit_mask", "bit_mode", "flow", "xon", "xoff", "baud"; and "queued", the
// bytes waiting in its open handle's receive queue (0 when it is not open)
// with the module brought to now, and "waiting_reads", the FT_Read calls on
// it that wait for bytes; nothing for other keys.
std::optional<double> interface_setting(const std::string& serial, const std::string& key) {
    Interface* interface = hardware().find_interface(serial);
    if (!interface) return std::nullopt;
    // The module mutex guards each interface field read below. The registry mutex is already held
    // by zk_sim_get.
    std::lock_guard lock(interface->module->mutex);
    if (key == "bit_mask") return interface->bit_mask;
    if (key == "bit_mode") return interface->bit_mode;
    if (key == "flow") return interface->flow;
    if (key == "xon") return interface->xon;
    if (key == "xoff") return interface->xoff;
    if (key == "baud") return interface->baud;
    if (key == "queued") {
        Module& module = *interface->module;
        // The module is advanced first, so "queued" counts the bytes delivered up to now, not only
        // those delivered as of the last host access.
        module.model->advance(Clock::now(), module);
        module.changed.notify_all(); // a blocked reader looks at what arrived
        // A closed interface has no handle and reports 0 rather than refusing.
        return interface->handle ? double(interface->handle->queue.size()) : 0.0;
    }
    if (key == "waiting_reads") return interface->handle ? double(interface->handle->waiting_reads) : 0.0;
    // An unknown key yields nothing, so zk_sim_get goes on to ask the device's model, which
    // refuses keys it does not know.
    return std::nullopt;
}

// Runs operation on a device's model with its lock held and its time brought to now.
template <class Operation>
void on_model(const char* device, Operation&& operation) {
    const std::string name = text_of(device, "device");
    // Cards are searched before modules, so a name that matches both reaches the card.
    if (Card* card = hardware().find_card(name)) {
        std::lock_guard lock(card->mutex);
        // The model is brought to now first, so a set lands at its current time and a get reflects
        // every event due by now.
        card->model->advance(Clock::now());
        operation(*card->model);
        // Waking model_changed lets an access waiting in stall_if_armed see a new release count
        // and go on.
        card->model_changed.notify_all();
        return;
    }
    if (Module* module = hardware().find_module(name)) {
        std::lock_guard lock(module->mutex);
        module->model->advance(Clock::now(), *module);
        operation(*module->model);
        module->changed.notify_all(); // readers and writers look again
        return;
    }
    refuse(ZK_SIM_REFUSED, "unknown device '%s'", name.c_str());
}

} // namespace

extern "C" {

// The text of the last refusal, for a caller that got a failing result.
const char* zk_sim_refusal(void) { return refusal_text(); }

int zk_sim_reset(void) {
    return control([] {
        // Unlike locked_control, reset takes only the registry mutex and does not read the fixture
        // first.
        std::lock_guard lock(hardware().mutex);
        hardware().reset();
    });
}

int zk_sim_load_fixture_text(const char* yaml) {
    return control([&] {
        // The text is checked for null before locking. A failed install leaves its reason as
        // fixture_error, and the call refuses with it.
        const std::string text = text_of(yaml, "fixture text");
        std::lock_guard lock(hardware().mutex);
        if (!hardware().install_text(text)) refuse(ZK_SIM_REFUSED, "%s", hardware().fixture_error().c_str());
    });
}

int zk_sim_fixture_error(char* text, uint32_t size) {
    return locked_control([&] {
        // The error text is copied out before the refusal, so the caller gets it in text as well
        // as from zk_sim_refusal.
        copy_out(text, size, hardware().fixture_error());
        if (!hardware().fixture_error().empty()) refuse(ZK_SIM_REFUSED, "%s", hardware().fixture_error().c_str());
    });
}

int zk_sim_add_card(const char* entry) {
    // The entry is parsed before add_card runs, so a malformed entry is refused before the
    // registry changes.
    return locked_control([&] { hardware().add_card(entry_of(entry, parse_card_entry)); });
}

int zk_sim_add_module(const char* entry) {
    return locked_control([&] { hardware().add_module(entry_of(entry, parse_module_entry)); });
}

int zk_sim_remove_device(const char* device) {
    return locked_control([&] { hardware().remove_device(text_of(device, "device")); });
}

int zk_sim_queue_stale_input(const char* serial, const uint8_t* bytes, uint32_t count) {
    return locked_control([&] {
        Interface& interface = interface_named(serial);
        // A null bytes pointer is accepted only with count 0, which queues nothing.
        if (!bytes && count > 0) refuse(ZK_SIM_REFUSED, "null bytes");
        std::lock_guard lock(interface.module->mutex);
        // The bytes are appended after any stale input already queued on the interface.
        interface.stale_input.insert(interface.stale_input.end(), bytes, bytes + count);
    });
}

int zk_sim_set(const char* device, const char* key, double value) {
    return locked_control([&] {
        const std::string name = text_of(key, "key");
        // on_model locks the device and brings it to now before set, then wakes its waiters, so a
        // stall_release or new input is seen at once.
        on_model(device, [&](auto& model) { model.set(name, value); });
    });
}

int zk_sim_get(const char* device, const char* key, double* value) {
    return locked_control([&] {
        const std::string name = text_of(key, "key");
        if (!value) refuse(ZK_SIM_REFUSED, "null value output");
        // The device name is first tried as an interface serial. Only when that yields nothing is
        // the device's model asked.
        if (const auto setting = interface_setting(text_of(device, "device"), name)) {
            *value = *setting;
            return;
        }
        on_model(device, [&](auto& model) { *value = model.get(name); });
    });
}

int zk_sim_fail(const char* export_name, const char* device, uint32_t call, int result) {
    return locked_control([&] {
        const std::string name = text_of(export_name, "export name");
        if (!is_export_name(name)) refuse(ZK_SIM_REFUSED, "unknown export '%s'", name.c_str());
        if (result == 0) refuse(ZK_SIM_REFUSED, "a failure needs a non-zero result");
        // A null device is stored as an empty target and skips the device check below.
        const std::string target = device ? device : "";
        // A named device must exist and match the export's family, so a card export aimed at a
        // module is refused before anything is armed.
        if (!target.empty() && !export_fits_device(name, target))
            refuse(ZK_SIM_REFUSED, "%s never concerns device '%s'", name.c_str(), target.c_str());
        hardware().faults.add(name, target, call, result);
    });
}

int zk_sim_delay(const char* export_name, const char* device, uint32_t call, uint32_t microseconds) {
    return locked_control([&] {
        const std::string name = text_of(export_name, "export name");
        if (!is_delayable_export(name)) refuse(ZK_SIM_REFUSED, "export '%s' takes no delay", name.c_str());
        const std::string target = device ? device : "";
        if (!target.empty() && !export_fits_device(name, target))
            refuse(ZK_SIM_REFUSED, "%s never concerns device '%s'", name.c_str(), target.c_str());
        hardware().faults.add_delay(name, target, call, std::chrono::microseconds(microseconds));
    });
}

int zk_sim_clear_failures(void) {
    // Like zk_sim_call_count and zk_sim_violations, this takes no registry lock and does not read
    // the fixture.
    return control([] { hardware().faults.clear_failures(); });
}

int zk_sim_call_count(const char* export_name, uint64_t* count) {
    return control([&] {
        const std::string name = text_of(export_name, "export name");
        if (!is_export_name(name)) refuse(ZK_SIM_REFUSED, "unknown export '%s'", name.c_str());
        if (!count) refuse(ZK_SIM_REFUSED, "null count output");
        *count = hardware().faults.count(name);
    });
}

int zk_sim_card_log(const char* device, ZkSimCardAccess* entries, uint32_t capacity, uint32_t* count) {
    return locked_control([&] {
        const std::string name = text_of(device, "device");
        // entries may be null only when capacity is 0. The count is then 0, because copy_out
        // reports the entries copied, not how many are held.
        if (!count || (!entries && capacity > 0)) refuse(ZK_SIM_REFUSED, "null output");
        Card* card = hardware().find_card(name);
        if (!card) refuse(ZK_SIM_REFUSED, "unknown card '%s'", name.c_str());
        // The card mutex keeps a concurrent access from appending while the entries are copied.
        std::lock_guard lock(card->mutex);
        *count = static_cast<uint32_t>(card->log.copy_out(entries, capacity));
    });
}

int zk_sim_interface_log(const char* serial, ZkSimInterfaceEvent* events, uint32_t capacity, uint32_t* count) {
    return locked_control([&] {
        Interface& interface = interface_named(serial);
        if (!count || (!events && capacity > 0)) refuse(ZK_SIM_REFUSED, "null output");
        std::lock_guard lock(interface.module->mutex);
        *count = static_cast<uint32_t>(interface.events.copy_out(events, capacity));
    });
}

int zk_sim_interface_bytes(const char* serial, uint32_t stream, uint8_t* bytes, uint32_t capacity, uint32_t* count) {
    return locked_control([&] {
        Interface& interface = interface_named(serial);
        if (stream != ZK_SIM_HOST_WRITES && stream != ZK_SIM_DELIVERED) refuse(ZK_SIM_REFUSED, "unknown stream %u", stream);
        if (!count || (!bytes && capacity > 0)) refuse(ZK_SIM_REFUSED, "null output");
        std::lock_guard lock(interface.module->mutex);
        // peek leaves the bytes in place, so reading twice gives the same bytes until
        // zk_sim_clear_logs empties them.
        const ByteRing& ring = stream == ZK_SIM_HOST_WRITES ? interface.written : interface.delivered;
        *count = static_cast<uint32_t>(ring.peek(bytes, capacity));
    });
}

int zk_sim_clear_logs(void) {
    return locked_control([] {
        // Only present cards are cleared. Each card and module is locked in turn, never two at
        // once.
        for (Bridge bridge : {Bridge::ox9162, Bridge::ox952})
            for (Card* card : hardware().cards(bridge).present) {
                std::lock_guard lock(card->mutex);
                card->log.clear();
            }
        for (Module* module : hardware().modules()) {
            std::lock_guard lock(module->mutex);
            for (auto& interface : module->interfaces) {
                interface->events.clear();
                interface->written.clear();
                // The event log and both byte logs are emptied. Receive queues and stale input are
                // left as they are.
                interface->delivered.clear();
            }
        }
    });
}

int zk_sim_set_setting(const char* name, double value) {
    // The settings object checks the name and value itself and refuses what it does not accept.
    return locked_control([&] { hardware().settings.set(text_of(name, "setting name"), value); });
}

int zk_sim_get_setting(const char* name, double* value) {
    return locked_control([&] {
        const std::string setting = text_of(name, "setting name");
        if (!value) refuse(ZK_SIM_REFUSED, "null value output");
        *value = hardware().settings.get(setting);
    });
}

int zk_sim_violations(uint32_t* count, char* first, uint32_t size) {
    return control([&] {
        if (!count) refuse(ZK_SIM_REFUSED, "null count output");
        // message receives the text that violations.count gives back, and copy_out writes it to
        // first, cut to fit size.
        std::string message;
        *count = hardware().violations.count(&message);
        copy_out(first, size, message);
    });
}

} // extern "C"
