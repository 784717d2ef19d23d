#pragma once
// The process-wide state of the virtual hardware: a leaked singleton, so a late
// call during exit (a detach, a thread in FT_Read) still finds it alive.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "devices.h"
#include "faults.h"
#include "fixture.h"
#include "settings.h"
#include "violations.h"
#include "zorek_outside/ftd2xx.h"

namespace sim {

class Hardware {
public:
    static Hardware& get();

    // Lock-free or self-locking parts.
    Settings settings;
    Faults faults;
    Violations violations;

    // Everything below this mutex is guarded by it. Lock order: this mutex,
    // then a card's or a module's, then the handle table's.
    std::mutex mutex;

    // Reads the fixture named by ZOREK_VIRTUAL_HARDWARE on first use.
    void ensure_fixture();
    // The fixture's error ("" when sound); while set, enumerations fail.
    const std::string& fixture_error() const { return fixture_error_; }
    // Back to the start; the fixture file is read again on next use.
    void reset();
    // reset, then the fixture text; false when it is broken.
    bool install_text(const std::string& text);

    // Refused (ZK_SIM_REFUSED) with a reason.
    void add_card(const CardSpec& wanted);
    void add_module(const ModuleSpec& wanted);
    void remove_device(const std::string& name);
    Card* find_card(const std::string& name);
    Module* find_module(const std::string& name);
    // Module and interface of an interface serial, or null.
    Interface* find_interface(const std::string& serial);

    struct BridgeCards {
        std::vector<Card*> present;  // fixture order, then additions
        std::vector<Card*> snapshot; // of the last enumeration
        bool enumerated = false;
    };
    BridgeCards& cards(Bridge bridge) { return bridges_[static_cast<unsigned>(bridge)]; }
    // The card at index in the bridge's snapshot (taking one if none), or null.
    Card* card_at(Bridge bridge, uint32_t index);

    // The D2XX device list.
    struct ListedInterface {
        Interface* interface;
        uint32_t flags;
        FT_HANDLE handle;
    };
    const std::vector<Module*>& modules() const { return modules_; }
    std::vector<ListedInterface>& device_list() { return device_list_; }
    void take_device_list();
    // The listed interface at index (taking a list if none), or null.
    ListedInterface* listed_at(uint32_t index);
    // Open-in-any-process flag (module mutex not held).
    static uint32_t open_flags(Interface& interface);

    // Handles (own lock, taken last).
    FT_HANDLE add_handle(const std::shared_ptr<Handle>& handle);
    std::shared_ptr<Handle> find_handle(FT_HANDLE handle);
    void drop_handle(FT_HANDLE handle);
    uintptr_t next_handle_id();

private:
    Hardware() = default;
    void clear_devices();
    void install(const std::string& text, const std::string& source);
    void check_names_free(const Module& module) const;

    bool fixture_read_ = false;
    std::string fixture_error_;
    BridgeCards bridges_[2];
    std::vector<Module*> modules_;
    std::vector<ListedInterface> device_list_;
    bool device_list_taken_ = false;
    uint32_t modules_made_ = 0;
    // Records are never freed.
    std::vector<std::unique_ptr<Card>> card_records_;
    std::vector<std::unique_ptr<Module>> module_records_;

    std::mutex handles_mutex_;
    std::unordered_map<uintptr_t, std::shared_ptr<Handle>> handles_;
    uintptr_t handle_ids_ = 0;
};

} // namespace sim
