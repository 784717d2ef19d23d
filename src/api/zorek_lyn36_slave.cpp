/*
 * Binds one sub-driver's exports and forwards calls to them. The constructor fixes the file path
 * from the family and directory, and load opens exactly that path. bind_functions resolves
 * library_slave and then every listed entry point as optional. Each generated forwarder either
 * calls the resolved export or, when it is null, reports the missing name through
 * missing_entry_point.
 */
#include "api/zorek_lyn36_slave.h"

#include <utility>

#include "core/call_numbers.h"
#include "core/error.h"
#include "core/last_error.h"
#include "platform/shared_object.h"

namespace {
constexpr int feature_not_supported = 3;
} // namespace

// The base is constructed before path_, so file_name() already answers when path_ is built.
ZorekLyn36Slave::ZorekLyn36Slave(const std::string& family, std::string directory, LastError* errors)
    : SharedLibrary("zorek_lyn36_" + family),
      path_(std::move(directory) + "/" + platform::library_file_name(file_name())),
      errors_(errors) {}

ZorekLyn36Slave::~ZorekLyn36Slave() { release(); }

void ZorekLyn36Slave::load() { load_path(path_); }

void ZorekLyn36Slave::bind_functions(FunctionBinder& bind) {
    bind(library_slave_entry, "library_slave");
    // Every other entry point is optional: a sub-driver may lack some.
#define ZK_BIND(name, parameters, arguments) bind(entry.name, #name, FunctionBinder::Need::optional);
    ZK_SLAVE_ENTRY_POINTS(ZK_BIND)
#undef ZK_BIND
    bind(entry.Zk_Read_DevEE, "Zk_Read_DevEE", FunctionBinder::Need::optional);
    bind(entry.Zk_Size_DevEE, "Zk_Size_DevEE", FunctionBinder::Need::optional);
    bind(entry.Zk_Write_DevEE, "Zk_Write_DevEE", FunctionBinder::Need::optional);
}

// Without a resolved library_slave the result is null, which try_to_load reports as "no context"
// before unloading.
void* ZorekLyn36Slave::library_slave(int handle_base) {
    return library_slave_entry ? library_slave_entry(handle_base) : nullptr;
}

int ZorekLyn36Slave::missing_entry_point(const char* name) {
    // The master's own record, so that decoding the code says why.
    const Error e(feature_not_supported, "%s missing in %s", name,
                  platform::library_file_name(file_name()).c_str());
    // With a last-error record, the code comes from its report; without one, call_code builds it
    // from the name and feature_not_supported.
    if (errors_) return errors_->report(name, e);
    return call_code(name, feature_not_supported);
}

// One forwarder per listed entry point; a null pointer means the sub-driver lacks that export, so
// it is never called.
#define ZK_DEFINE_FORWARDER(name, parameters, arguments)                       \
    int ZorekLyn36Slave::name parameters {                                     \
        return entry.name ? entry.name arguments : missing_entry_point(#name); \
    }
ZK_SLAVE_ENTRY_POINTS(ZK_DEFINE_FORWARDER)
#undef ZK_DEFINE_FORWARDER
