#pragma once
// The state of one loaded copy of the driver library: its configuration, its
// library object and its sub-drivers.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "api/zorek_lyn36_slave.h"
#include "core/configuration.h"
#include "core/configuration_storage.h"
#include "core/lyn36_library.h"

class DevicesProvider;

class LibraryContext : public ConfigurationStorage {
public:
    explicit LibraryContext(std::vector<DevicesProvider*> extra_providers = {});
    ~LibraryContext() override;

    // The sub-driver that opened handle, or null (never in a sub-driver);
    // opening: receives which open of the handle the record stands for.
    ZorekLyn36Slave* subdriver_for(unsigned int handle, uint64_t* opening = nullptr) const;
    // The records of which sub-driver opened which handle; any thread may
    // read and write them at once. A copy hands out the same handle again,
    // so a close forgets only the open it closed: an open of the handle that
    // another thread recorded meanwhile stays.
    void record_subdriver_handle(unsigned int handle, ZorekLyn36Slave* subdriver);
    void forget_subdriver_handle(unsigned int handle, uint64_t opening);
    size_t recorded_subdriver_handles() const;
    // The loaded sub-driver serving a device type, or null; null in a
    // sub-driver. The first call tries every family.
    ZorekLyn36Slave* find_subdriver(const std::string& type_name);
    // The binding of the type's family, tried (and logged) the first time the
    // family comes up; a loaded sub-driver gets handle_base.
    ZorekLyn36Slave& load_subdriver(const std::string& type_name, int handle_base);
    // Tries the family of every known type, the k-th type (from 1) with base
    // k * 1000.
    void scan_subdrivers();
    // Closes every device this library opened through its copies and every
    // open device of its own, joining their threads; the copies stay
    // loaded. A device whose thread runs the caller is left open. Used by
    // the detach, while the exports answer "missing driver".
    void close_devices() noexcept;

    Configuration configuration;
    Lyn36Library library;
    std::map<std::string, std::unique_ptr<ZorekLyn36Slave>> subdrivers;
    std::atomic<bool> is_slave{false};
    bool subdrivers_scanned = false;
    // Where sub-drivers are looked for: the directory of this library's own
    // file, fixed at attach. Empty: no sub-driver is ever loaded.
    std::string library_directory;

private:
    mutable std::mutex subdriver_handles_mutex;
    struct SubdriverHandle {
        ZorekLyn36Slave* subdriver;
        uint64_t opening;
    };
    std::map<unsigned int, SubdriverHandle> subdriver_handles;
    uint64_t subdriver_openings = 0;
};

// Puts this library instance into sub-driver mode with its own handle base;
// exported for a master copy of the library, not part of the public header.
extern "C" ZK_API void* library_slave(int handle_base);

// An export's hold on the installed context from its start to its return:
// no context is destroyed while a call holds it. Null before attach, after
// detach, when the attach failed, and from the moment a detach begins: the
// export then answers "missing driver" (4) and touches nothing of the
// context.
class ContextCall {
public:
    ContextCall();
    ~ContextCall();
    ContextCall(const ContextCall&) = delete;
    ContextCall& operator=(const ContextCall&) = delete;

    explicit operator bool() const { return context_ != nullptr; }
    LibraryContext& operator*() const { return *context_; }
    LibraryContext* operator->() const { return context_; }

private:
    LibraryContext* context_;
};

// The context installed now, for code that no detach can overlap (tests);
// the exports hold theirs through a ContextCall.
LibraryContext* library_context();
// Makes context the one the exports use. The previous one is detached
// first: new calls answer "missing driver", its devices and its copies'
// devices are closed (their threads joined; a callback's call meanwhile gets
// "missing driver"), the calls under way end, then its copies are unloaded
// and it is destroyed.
void install_library_context(std::unique_ptr<LibraryContext> context);
// Detaches the context as above; the exports then answer "missing driver".
void remove_library_context();
// Exit handlers run last registered first, so copies loaded after the attach
// would tear themselves down before the master that still streams into them:
// registers the detach once more, after them. It runs at exit, or at this
// library's unload, whichever comes first.
void detach_before_loaded_copies();
