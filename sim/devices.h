#pragma once
// The records of the virtual devices. Records are never freed: a stale seam
// context or handle of a removed device still points at live memory.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "byte_ring.h"
#include "card_model.h"
#include "module_model.h"
#include "runtime_lock.h"
#include "zorek_outside/card_access.h"
#include "zorek_sim/control.h"

namespace sim {

struct BridgeInfo {
    const char* name;   // "ox952", as in fixtures and device names
    const char* prefix; // "OX952", as in export names
    unsigned window_count;
    uint32_t window_size[2];
};

const BridgeInfo& bridge_info(Bridge bridge);

struct Card;

// The context of one window's register-access seam.
struct Seam {
    Card* card;
    unsigned window;
    uint32_t size;
};

struct Card {
    Card(Bridge bridge, uint32_t device_id, uint32_t bus, uint32_t slot, std::unique_ptr<CardModel> model);

    const Bridge bridge;
    const uint32_t device_id, bus, slot;
    const std::string name; // "ox952:3:12"

    std::mutex mutex; // guards everything below, model included
    std::unique_ptr<CardModel> model;
    std::condition_variable model_changed; // stalled accesses look again
    bool held = false;    // by this process
    bool removed = false; // no longer in the hardware
    LockFile lock;
    void* reservation[2] = {nullptr, nullptr}; // PROT_NONE windows, made once, never unmapped
    Seam seams[2];
    LogRing<ZkSimCardAccess> log;
};

struct Module;
struct Handle;

struct Interface {
    Module* module;
    unsigned number;
    std::string serial;
    std::string description;
    uint32_t location;

    // Guarded by the module's mutex.
    std::shared_ptr<Handle> handle; // the open handle of this process
    LockFile lock;
    // Belong to the interface: they survive close and reopen.
    uint8_t bit_mask = 0, bit_mode = 0;
    uint16_t flow = 0;
    uint8_t xon = 0x11, xoff = 0x13;
    uint32_t baud = 9600;
    std::vector<uint8_t> stale_input; // queued at the next open
    LogRing<ZkSimInterfaceEvent> events{1024};
    ByteRing written{64 * 1024};
    ByteRing delivered{64 * 1024};
};

struct Module final : ModulePorts {
    std::string serial;
    std::string description;
    uint16_t vid = 0, pid = 0;
    uint32_t type = 0, port = 0;
    std::vector<std::unique_ptr<Interface>> interfaces;

    std::mutex mutex; // guards the model, the interfaces' open state and the handles' queues
    std::condition_variable changed;
    std::unique_ptr<ModuleModel> model;
    bool unplugged = false;

    bool is_open(unsigned interface) const override;
    size_t space(unsigned interface) const override;
    size_t deliver(unsigned interface, const uint8_t* bytes, size_t count) override;
    // Whether text names this module (its serial or an interface's).
    bool answers_to(const std::string& text) const;
};

struct Handle {
    Handle(uintptr_t id, Interface* interface, size_t capacity) : id(id), interface(interface), queue(capacity) {}
    const uintptr_t id;
    Interface* const interface;
    // Guarded by the module's mutex.
    ByteRing queue;
    uint32_t read_timeout_ms = 0, write_timeout_ms = 0; // 0: no limit
    bool closed = false;
    unsigned waiting_reads = 0; // FT_Read calls waiting for bytes
};

// Records an interface event when logging is on (module mutex held).
void log_event(Interface& interface, uint32_t kind, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0);

// Process-wide order of log entries.
uint64_t next_sequence();

} // namespace sim
