#include "devices/pci/open_card.h"

#include <algorithm>
#include <string>

#include "core/error.h"
#include "core/text.h"
#include "devices/pci/pci_registers.h"
#include "platform/library_refusal.h"

namespace {

// "<function>: <the access library's reason>" when it gives one (its text may
// already start with the function's name), cut to what an error holds.
std::string open_failure_text(const std::string& function, const std::string& reason) {
    if (reason.empty()) return function;
    std::string text = reason.starts_with(function + ":") ? reason : function + ": " + reason;
    return text.substr(0, utf8_boundary(text.data(), std::min(text.size(), size_t(error_message_size - 1))));
}

} // namespace

OpenCard::OpenCard(const CardAccessBinding& binding, int index) : binding_(binding) {
    if (!binding.loaded()) throw Error(4);
    const std::string open_name = std::string(binding.prefix) + "_Open";
    if (index < 0) throw Error(52, "%s", open_name.c_str());
    index_ = static_cast<zk_u32>(index);
    if (const int result = binding.open(index_, card_open_exclusive); result != 0) {
        // Asked first: the log's own call must not be the last one the library saw.
        const std::string reason = platform::library_refusal(binding.library_export());
        binding.log_failure(open_name.c_str(), result);
        throw Error(52, "%s", open_failure_text(open_name, reason).c_str());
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
