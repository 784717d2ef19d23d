/*
 * Holds the process-wide virtual hardware: cards per bridge, USB modules with their interfaces,
 * the D2XX handle table, settings, faults and violations. ensure_fixture reads the file named by
 * ZOREK_VIRTUAL_HARDWARE once. install applies a parsed fixture and, on any error, records a
 * message with the source and line, drops all devices and restores default settings. Cards and
 * modules are owned by card_records_ and module_records_, which nothing here erases; removal
 * retires a record and takes it out of the lists enumeration sees, so stale pointers and handles
 * still reach live memory. Card indexes come from a per-bridge snapshot taken at first
 * enumeration, and D2XX indexes from a device list taken on first use.
 */
#include "hardware.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "model_catalog.h"
#include "refusal.h"

namespace sim {

namespace {

// FTDI's limits with the zero: serial 16 bytes, description 64.
constexpr size_t serial_limit = 15;
constexpr size_t description_limit = 63;
// Handle values: odd-looking, never reused.
constexpr uintptr_t handle_base = 0x7A000000;
// Each id is 16 more than the last; clear_devices and reset leave the counter alone, so ids stay
// unique across fixtures.
constexpr uintptr_t handle_step = 0x10;

// Refuses serials over 15 bytes or with any byte outside 0x20 to 0x7E; when the fixture is
// installed, install turns the refusal into the fixture error.
void check_printable(const std::string& serial) {
    if (serial.size() > serial_limit)
        refuse(ZK_SIM_REFUSED, "serial '%s' is longer than %zu bytes", serial.c_str(), serial_limit);
    for (const unsigned char c : serial)
        if (c < 0x20 || c > 0x7E) refuse(ZK_SIM_REFUSED, "serial '%s' is not printable ASCII", serial.c_str());
}

// Only the length is checked; a description may hold any bytes.
void check_description(const std::string& description) {
    if (description.size() > description_limit)
        refuse(ZK_SIM_REFUSED, "description '%s' is longer than %zu bytes", description.c_str(), description_limit);
}

} // namespace

Hardware& Hardware::get() {
    // Never destroyed, so the object outlives static destruction and calls made while other
    // statics are torn down still find it.
    static Hardware* const hardware = new Hardware; // leaked on purpose
    return *hardware;
}

void Hardware::ensure_fixture() {
    // The flag is set before the file is read, so a missing or bad file is reported once and not
    // retried; only reset clears it.
    if (fixture_read_) return;
    fixture_read_ = true;
    const char* file = std::getenv("ZOREK_VIRTUAL_HARDWARE");
    // An unset or empty variable leaves no devices and no error.
    if (!file || !*file) return;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    // A file that cannot be opened leaves in false, and the message carries errno's text.
    if (!in || in.bad()) {
        fixture_error_ = std::string(file) + ": cannot read: " + std::strerror(errno);
    } else {
        install(text.str(), file);
    }
    if (!fixture_error_.empty()) std::fprintf(stderr, "zorek virtual hardware: %s\n", fixture_error_.c_str());
}

void Hardware::install(const std::string& text, const std::string& source) {
    int line = 0;
    try {
        const FixtureDocument document = parse_fixture(text);
        for (const SettingSpec& setting : document.settings) {
            line = setting.line;
            settings.set(setting.name, setting.value);
        }
        for (const CardSpec& card : document.cards) {
            line = card.line;
            add_card(card);
        }
        for (const ModuleSpec& module : document.modules) {
            line = module.line;
            add_module(module);
        }
    } catch (const FixtureError& e) {
        line = e.line();
        fixture_error_ = e.what();
    } catch (const Refusal& refusal) {
        fixture_error_ = refusal.what();
    }
    if (fixture_error_.empty()) return;
    fixture_error_ = source + ":" + std::to_string(line) + ": " + fixture_error_;
    // Any error drops every device and restores default settings, so a fixture is never left
    // half-applied; faults and violations are kept.
    clear_devices();
    settings.restore_defaults();
}

bool Hardware::install_text(const std::string& text) {
    // Everything is reset first; fixture_read_ is then set, so a later ensure_fixture does not
    // load the environment file over this text.
    reset();
    fixture_read_ = true;
    install(text, "fixture text");
    // On false, fixture_error_ keeps the message with "fixture text" as its source.
    return fixture_error_.empty();
}

namespace {

// A removed card keeps its record (a stale seam may still point at it) but
// not its log. With the card's mutex held.
void retire(Card& card) {
    card.held = false;
    card.removed = true;
    card.lock.release();
    // A one-entry ring replaces the log, so its memory goes while the record stays.
    card.log = LogRing<ZkSimCardAccess>(1);
}

// An unplugged module keeps its records (handles point at them) but not its
// byte logs. With the module's mutex held.
void retire(Module& module) {
    module.unplugged = true;
    for (auto& interface : module.interfaces) {
        interface->lock.release();
        interface->written = ByteRing();
        interface->delivered = ByteRing();
    }
    // Wakes any thread waiting on the module so it sees unplugged.
    module.changed.notify_all();
}

} // namespace

void Hardware::clear_devices() {
    for (BridgeCards& bridge : bridges_) {
        for (Card* card : bridge.present) {
            std::lock_guard lock(card->mutex);
            retire(*card);
        }
        // Resetting the bridge also clears its snapshot and enumerated flag, so the next card_at
        // takes a fresh snapshot.
        bridge = BridgeCards{};
    }
    for (Module* module : modules_) {
        std::lock_guard lock(module->mutex);
        for (auto& interface : module->interfaces) {
            // An open handle is marked closed and detached from its interface before the module is
            // retired.
            if (interface->handle) interface->handle->closed = true;
            interface->handle.reset();
        }
        retire(*module);
    }
    modules_.clear();
    device_list_.clear();
    device_list_taken_ = false;
    // Generated serials and default ports start again from 1 for the next module.
    modules_made_ = 0;
    std::lock_guard lock(handles_mutex_);
    handles_.clear();
}

void Hardware::reset() {
    clear_devices();
    // Clearing fixture_read_ lets the next ensure_fixture read the environment file again.
    fixture_read_ = false;
    fixture_error_.clear();
    settings.restore_defaults();
    faults.reset();
    violations.reset();
}

void Hardware::add_card(const CardSpec& wanted) {
    // While a fixture error stands, no device can be added.
    if (!fixture_error_.empty()) refuse(ZK_SIM_REFUSED, "the fixture is broken: %s", fixture_error_.c_str());
    // With no model named, card_model_for_device returns a reference, so only a named model can be
    // unknown.
    const CardModelEntry* entry = wanted.model.empty() ? &card_model_for_device(wanted.device_id) : find_card_model(wanted.model);
    if (!entry) refuse(ZK_SIM_REFUSED, "unknown card model '%s'", wanted.model.c_str());
    // The bus and slot must be free on both bridges, not only on the one wanted.
    for (const BridgeCards& bridge : bridges_)
        for (const Card* card : bridge.present)
            if (card->bus == wanted.bus && card->slot == wanted.slot)
                refuse(ZK_SIM_REFUSED, "a card already sits at bus %u slot %u", wanted.bus, wanted.slot);
    const BridgeInfo& info = bridge_info(wanted.bridge);
    CardSetup setup{wanted.bridge, wanted.device_id, info.window_count, {info.window_size[0], info.window_size[1]},
                    wanted.options};
    auto card = std::make_unique<Card>(wanted.bridge, wanted.device_id, wanted.bus, wanted.slot, entry->create(setup));
    // A card added after card_at has taken this bridge's snapshot is not in that snapshot.
    cards(wanted.bridge).present.push_back(card.get());
    card_records_.push_back(std::move(card));
}

void Hardware::check_names_free(const Module& module) const {
    // Interface serials are first compared with each other, then every listed module is checked
    // against the module's serial and each interface serial.
    for (size_t i = 0; i < module.interfaces.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (module.interfaces[i]->serial == module.interfaces[j]->serial)
                refuse(ZK_SIM_REFUSED, "serial '%s' is used twice", module.interfaces[i]->serial.c_str());
    for (const Module* other : modules_) {
        if (other->answers_to(module.serial))
            refuse(ZK_SIM_REFUSED, "serial '%s' is used twice", module.serial.c_str());
        for (const auto& interface : module.interfaces)
            if (other->answers_to(interface->serial))
                refuse(ZK_SIM_REFUSED, "serial '%s' is used twice", interface->serial.c_str());
    }
}

void Hardware::add_module(const ModuleSpec& wanted) {
    if (!fixture_error_.empty()) refuse(ZK_SIM_REFUSED, "the fixture is broken: %s", fixture_error_.c_str());
    const ModuleModelEntry* entry = wanted.model.empty() ? &module_model_for_ids(wanted.vid.value_or(0), wanted.pid.value_or(0))
                                                       : find_module_model(wanted.model);
    if (!entry) refuse(ZK_SIM_REFUSED, "unknown module model '%s'", wanted.model.c_str());
    // The model gets the wanted interface count (0 when none are listed) and the options; it
    // reports its own count, which the list must then match.
    ModuleSetup setup{static_cast<unsigned>(wanted.interfaces.size()), wanted.options};
    std::unique_ptr<ModuleModel> model = entry->create(setup);
    const unsigned count = model->interface_count();
    if (!wanted.interfaces.empty() && wanted.interfaces.size() != count)
        refuse(ZK_SIM_REFUSED, "model %s has %u interfaces, the entry lists %zu", entry->name, count,
               wanted.interfaces.size());

    auto module = std::make_unique<Module>();
    // One more than the modules made since the last clear: the third module without serial or port
    // gets "ZV000003" and port 3.
    const uint32_t number = modules_made_ + 1;
    char serial[16];
    std::snprintf(serial, sizeof serial, "ZV%06u", number);
    module->serial = wanted.serial.value_or(serial);
    module->description = wanted.description.value_or(model->description());
    // The fixture caps vid and pid at 0xFFFF, so the narrowing keeps their values.
    module->vid = static_cast<uint16_t>(wanted.vid.value_or(model->vendor_id()));
    module->pid = static_cast<uint16_t>(wanted.pid.value_or(model->product_id()));
    module->type = wanted.type.value_or(model->device_type());
    module->port = wanted.port.value_or(number);
    for (unsigned i = 0; i < count; ++i) {
        auto interface = std::make_unique<Interface>();
        interface->module = module.get();
        interface->number = i;
        const InterfaceSpec given = wanted.interfaces.empty() ? InterfaceSpec{} : wanted.interfaces[i];
        // Names left unset come from the model, which gets the module's serial and description to
        // build them from.
        interface->serial = given.serial.value_or(model->interface_serial(i, module->serial));
        interface->description = given.description.value_or(model->interface_description(i, module->description));
        // The port sits above the low four bits, which hold the interface number plus one: port 3
        // gives 0x31 for interface 0 and 0x32 for interface 1.
        interface->location = (module->port << 4) | (i + 1);
        // A refusal here or in check_names_free throws before the module is listed or
        // modules_made_ is raised, so the failed module leaves no trace.
        check_printable(interface->serial);
        check_description(interface->description);
        module->interfaces.push_back(std::move(interface));
    }
    check_names_free(*module);
    module->model = std::move(model);
    ++modules_made_;
    // A module plugged in where the host's enumeration meets it first lists
    // before modules that were there already.
    const size_t position = std::min<size_t>(wanted.list_position.value_or(modules_.size()), modules_.size());
    modules_.insert(modules_.begin() + static_cast<std::ptrdiff_t>(position), module.get());
    module_records_.push_back(std::move(module));
}

Card* Hardware::find_card(const std::string& name) {
    // Only present cards are searched, so a removed card is not found again.
    for (BridgeCards& bridge : bridges_)
        for (Card* card : bridge.present)
            if (card->name == name) return card;
    return nullptr;
}

Module* Hardware::find_module(const std::string& name) {
    for (Module* module : modules_)
        if (module->answers_to(name)) return module;
    return nullptr;
}

Interface* Hardware::find_interface(const std::string& serial) {
    for (Module* module : modules_)
        for (auto& interface : module->interfaces)
            if (interface->serial == serial) return interface.get();
    return nullptr;
}

void Hardware::remove_device(const std::string& name) {
    if (Card* card = find_card(name)) {
        BridgeCards& bridge = cards(card->bridge);
        for (Card* other : bridge.present) {
            std::lock_guard lock(other->mutex);
            // Any held card on the same bridge blocks removal, the named card included, because
            // taking one out of present shifts the indexes after it.
            if (other->held)
                refuse(ZK_SIM_REFUSED, "card %s is held by this process; removing %s would shift its index",
                       other->name.c_str(), name.c_str());
        }
        {
            std::lock_guard lock(card->mutex);
            retire(*card);
        }
        std::erase(bridge.present, card);
        return;
    }
    if (Module* module = find_module(name)) {
        std::lock_guard lock(module->mutex);
        // Its handles stay (FT_Close still works) but hold no lock: a replugged
        // module can be opened again.
        retire(*module);
        // Module removal needs no held check: handles keep their records and stay usable for
        // FT_Close.
        std::erase(modules_, module);
        return;
    }
    refuse(ZK_SIM_REFUSED, "unknown device '%s'", name.c_str());
}

Card* Hardware::card_at(Bridge bridge, uint32_t index) {
    BridgeCards& cards = this->cards(bridge);
    // The first call per bridge copies present into the snapshot; later calls keep using it, so
    // indexes stay fixed and a removed card still resolves to its retired record. An index past
    // the end gives null.
    if (!cards.enumerated) {
        cards.snapshot = cards.present;
        cards.enumerated = true;
    }
    return index < cards.snapshot.size() ? cards.snapshot[index] : nullptr;
}

uint32_t Hardware::open_flags(Interface& interface) {
    {
        std::lock_guard lock(interface.module->mutex);
        // A handle held here counts as opened; the module mutex is released before the lock check.
        if (interface.handle) return FT_FLAGS_OPENED;
    }
    // Otherwise the interface counts as opened if lock_is_taken reports the lock named for its
    // serial.
    return lock_is_taken(interface_lock_name(interface.serial)) ? FT_FLAGS_OPENED : 0;
}

void Hardware::take_device_list() {
    // One entry per interface, in modules_ order and then interface order; flags and handles are
    // captured as they stand now.
    device_list_.clear();
    for (Module* module : modules_) {
        for (auto& interface : module->interfaces) {
            FT_HANDLE handle = nullptr;
            {
                std::lock_guard lock(module->mutex);
                if (interface->handle) handle = reinterpret_cast<FT_HANDLE>(interface->handle->id);
            }
            device_list_.push_back({interface.get(), open_flags(*interface), handle});
        }
    }
    device_list_taken_ = true;
}

Hardware::ListedInterface* Hardware::listed_at(uint32_t index) {
    // Built on first use and reused until device_list_taken_ is cleared.
    if (!device_list_taken_) take_device_list();
    return index < device_list_.size() ? &device_list_[index] : nullptr;
}

uintptr_t Hardware::next_handle_id() {
    std::lock_guard lock(handles_mutex_);
    // Pre-increment, so the counter's current value is never handed out twice.
    return handle_base + handle_step * ++handle_ids_;
}

FT_HANDLE Hardware::add_handle(const std::shared_ptr<Handle>& handle) {
    std::lock_guard lock(handles_mutex_);
    handles_[handle->id] = handle;
    return reinterpret_cast<FT_HANDLE>(handle->id);
}

std::shared_ptr<Handle> Hardware::find_handle(FT_HANDLE handle) {
    std::lock_guard lock(handles_mutex_);
    const auto found = handles_.find(reinterpret_cast<uintptr_t>(handle));
    // Null for an unknown or dropped handle; the returned shared_ptr keeps the Handle alive even
    // if it is dropped meanwhile.
    return found == handles_.end() ? nullptr : found->second;
}

void Hardware::drop_handle(FT_HANDLE handle) {
    std::lock_guard lock(handles_mutex_);
    handles_.erase(reinterpret_cast<uintptr_t>(handle));
}

} // namespace sim
