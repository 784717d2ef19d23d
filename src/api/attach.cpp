// What happens when the driver library is loaded into and unloaded from a process.
#include <exception>
#include <memory>

#include "api/library_context.h"
#include "core/error.h"
#include "core/file_logger.h"
#include "core/outside_libraries.h"
#include "platform/shared_object.h"

namespace {

std::unique_ptr<LibraryContext> create_context() {
#ifdef ZK_FORCE_ATTACH_FAILURE
    throw Error(4, "%s", "attach failure forced by the test build");
#endif
    auto context = std::make_unique<LibraryContext>();
    // Sub-drivers come from beside this file only, found now: a relative name
    // the host loaded it by means the current directory of this moment.
    context->library_directory = platform::directory_of_address(reinterpret_cast<const void*>(&create_context));
    return context;
}

} // namespace

// The detach is the destructor of the context's owner (library_context.cpp), a
// static object constructed by the install below: it runs at dlclose and at
// exit, before the destructors of the static objects constructed before it.
// So everything the context's teardown uses is constructed here first: the log
// (opened on its first line, not here) and the loaders of the outside
// libraries; the context's own construction constructs the rest.
void library_attach() noexcept {
    main_log();
    try {
        load_shared_libraries();
        install_library_context(create_context());
    } catch (const std::exception& e) {
        remove_library_context();
        main_log().log("library attach failed: %s", e.what());
    } catch (...) {
        remove_library_context();
        main_log().log("library attach failed: %s", "unknown exception");
    }
}

__attribute__((constructor)) static void attach_on_load() { library_attach(); }
