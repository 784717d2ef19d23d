#include "devices/pci/open_card.h"

#include <string>

#include "core/error.h"
#include "devices/pci/pci_registers.h"

OpenCard::OpenCard(const CardAccessBinding& binding, int index) : binding_(binding) {
    if (!binding.loaded()) throw Error(4);
    const std::string open_name = std::string(binding.prefix) + "_Open";
    if (index < 0) throw Error(52, "%s", open_name.c_str());
    index_ = static_cast<zk_u32>(index);
    if (const int result = binding.open(index_, card_open_exclusive); result != 0) {
        binding.log_failure(open_name.c_str(), result);
        throw Error(52, "%s", open_name.c_str());
    }

    // From here on the card is held: every failure releases it first.
    for (unsigned w = 0; w < binding.window_count; ++w) {
        const CardWindowFunction& window = binding.windows[w];
        void* address = nullptr;
        zk_u32 length = 0;
        // A window the library cannot show whole would let register offsets
        // the card accepts run past its end.
        const int result = window.base_address(index_, &address, &length);
        if (result != 0) binding.log_failure(window.name, result);
        if (result != 0 || !address || length < window.size) fail(window.name);
        bases_[w] = address;
    }
    if (binding.has_register_access()) {
        for (unsigned w = 0; w < binding.window_count; ++w) {
            ZkRegisterAccess access{};
            if (binding.register_access(index_, w, &access) != 0 || !access.read8 || !access.write32)
                fail((std::string(binding.prefix) + "_RegisterAccess").c_str());
            windows_[w] = RegisterWindow::through_accessors(access);
        }
    } else {
        for (unsigned w = 0; w < binding.window_count; ++w) windows_[w] = RegisterWindow::over_memory(bases_[w]);
    }
}

OpenCard::~OpenCard() { release(); }

void OpenCard::release() noexcept {
    // The loaders stay loaded for the life of the process; a test that unloads
    // one has nothing left to call.
    if (binding_.loaded()) binding_.close(index_);
}

void OpenCard::fail(const char* function) {
    const Error failure(52, "%s", function);
    release();
    throw failure;
}
