// What happens when the driver library is loaded into and unloaded from a process.
#include <cstdlib>
#include <exception>
#include <memory>

#include "api/library_context.h"
#include "core/error.h"
#include "core/file_logger.h"
#include "core/outside_libraries.h"
#include "core/translation_resources.h"

namespace {

std::unique_ptr<LibraryContext> create_context() {
#ifdef ZK_FORCE_ATTACH_FAILURE
    throw Error(4, "%s", "attach failure forced by the test build");
#endif
    return std::make_unique<LibraryContext>();
}

void library_detach() { remove_library_context(); }

} // namespace

void library_attach() noexcept {
    try {
        load_shared_libraries();
        register_translation_resources();
        install_library_context(create_context());
    } catch (const std::exception& e) {
        remove_library_context();
        main_log().log("library attach failed: %s", e.what());
    } catch (...) {
        remove_library_context();
        main_log().log("library attach failed: %s", "unknown exception");
    }
    // Registered after the outside libraries were loaded, so the context goes
    // before they are released; in a library this also runs at dlclose.
    std::atexit(library_detach);
}

__attribute__((constructor)) static void attach_on_load() { library_attach(); }
