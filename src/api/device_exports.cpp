// Exports that act on one open device.
#include <climits>
#include <cmath>

#include "api/export_shell.h"

using namespace export_shell;

namespace {

// Frequency from the caller's pair: the frequency when positive, else the
// reciprocal of the period; anything that is no finite positive rate is Error 7.
double requested_frequency(const double* frequency, const double* period) {
    // Both pointers are checked before either is read, so a null period is rejected even when a
    // positive frequency alone would decide.
    require(frequency);
    require(period);
    // frequency 0 with period 0.002 gives 500; a NaN frequency is not > 0 and also falls back to
    // the period.
    const double f = *frequency > 0 ? *frequency : 1.0 / *period;
    // !(f > 0) catches NaN and negatives (period -0.5 gives -2); isfinite catches period 0, whose
    // reciprocal is infinite.
    if (!(f > 0) || !std::isfinite(f)) throw Error(7);
    return f;
}

// Both outputs describe the same rate: f 250 writes back period 0.004.
void write_back(double f, double* frequency, double* period) {
    *frequency = f;
    *period = 1.0 / f;
}

} // namespace

// A handle held by a subdriver copy is closed there; every other handle, and every call while no
// context exists, goes to the library's own close.
ZK_EXPORT int Zk_Close_Driver(unsigned int handle) {
    const ContextCall context;
    if (context) {
        // Filled by subdriver_for and handed back to forget_subdriver_handle, so only the record
        // of this opening is dropped.
        uint64_t opening = 0;
        if (ZorekLyn36Slave* subdriver = context->subdriver_for(handle, &opening)) {
            // The device stays the copy's until its close took effect there:
            // a refused close (100, from the device's own callback, say) or a
            // copy without the entry point keeps the handle recorded. Every
            // other answer leaves nothing open in the copy (a failing
            // hardware close closes all the same; 50: it was not open), but
            // an open on another thread may have taken the handle again
            // meanwhile: that record stays.
            constexpr int refused = 100;
            const int result = subdriver->Zk_Close_Driver(handle);
            // Only the last three digits carry the error: a result of 3100 is the refusal 100 and
            // keeps the record, 3050 ends in 50 and drops it.
            if (subdriver->can_close() && result % 1000 != refused) context->forget_subdriver_handle(handle, opening);
            return result;
        }
    }
    return staged_library_call("Zk_Close_Driver", [&](LibraryContext& c) { c.library.close_handle(handle); });
}

// Each export gives device_call two paths: the first lambda forwards the same arguments to a
// subdriver, the second acts through the HandleDevice.
ZK_EXPORT int Zk_Config_Ability_Generate_IRQ(unsigned int handle, unsigned int enable, unsigned int mask) {
    return device_call(
        "Zk_Config_Ability_Generate_IRQ", handle,
        [&](ZorekLyn36Slave& s) { return s.Zk_Config_Ability_Generate_IRQ(handle, enable, mask); },
        [&](HandleDevice& device) { device().config_irq_generation(enable, mask); });
}

// count stays signed and reaches configure_channel unchanged; no range is checked here.
ZK_EXPORT int Zk_Config_Acquisition(unsigned int handle, unsigned int param0, unsigned int param1, unsigned int index,
                                    int count) {
    return device_call(
        "Zk_Config_Acquisition", handle,
        [&](ZorekLyn36Slave& s) { return s.Zk_Config_Acquisition(handle, param0, param1, index, count); },
        [&](HandleDevice& device) { device().configure_channel(param0, param1, index, count); });
}

// A subdriver receives the caller's raw pointers; only the local path validates and converts them.
ZK_EXPORT int Zk_Config_IRQTimer(unsigned int handle, double* frequency, double* period) {
    return device_call(
        "Zk_Config_IRQTimer", handle, [&](ZorekLyn36Slave& s) { return s.Zk_Config_IRQTimer(handle, frequency, period); },
        [&](HandleDevice& device) {
            // f goes by address, so the value set_irq_timer_frequency leaves in it is the one
            // written back to the caller.
            double f = requested_frequency(frequency, period);
            device().set_irq_timer_frequency(&f);
            write_back(f, frequency, period);
        });
}

ZK_EXPORT int Zk_Config_ScanCounter(unsigned int handle, unsigned int mode, unsigned int counter) {
    return device_call(
        "Zk_Config_ScanCounter", handle,
        [&](ZorekLyn36Slave& s) { return s.Zk_Config_ScanCounter(handle, mode, counter); },
        [&](HandleDevice& device) { device().config_scan_counter(mode, counter); });
}

ZK_EXPORT int Zk_Config_Timing_Acquisition(unsigned int handle, double* frequency, double* period) {
    return device_call(
        "Zk_Config_Timing_Acquisition", handle,
        [&](ZorekLyn36Slave& s) { return s.Zk_Config_Timing_Acquisition(handle, frequency, period); },
        [&](HandleDevice& device) {
            // As for the IRQ timer: the rate set_sampling_frequency leaves in f is returned in
            // both outputs.
            double f = requested_frequency(frequency, period);
            device().set_sampling_frequency(&f);
            write_back(f, frequency, period);
        });
}

ZK_EXPORT int Zk_Get_Buffer_Data(unsigned int handle, zk_u32* samples, unsigned int count, int* received) {
    return device_call(
        "Zk_Get_Buffer_Data", handle,
        [&](ZorekLyn36Slave& s) { return s.Zk_Get_Buffer_Data(handle, samples, count, received); },
        [&](HandleDevice& device) {
            // samples and count are checked together before received.
            require_values(samples, count);
            require(received);
            // read_buffer takes an int, so a larger count is clamped: 3000000000 becomes
            // 2147483647. n goes in as the room in samples, and what read_buffer leaves in it
            // becomes *received.
            int n = count > static_cast<unsigned int>(INT_MAX) ? INT_MAX : static_cast<int>(count);
            device().read_buffer(samples, &n);
            *received = n;
        });
}

ZK_EXPORT int Zk_Get_Buffer_Status(unsigned int handle, int* count) {
    return device_call(
        "Zk_Get_Buffer_Status", handle, [&](ZorekLyn36Slave& s) { return s.Zk_Get_Buffer_Status(handle, count); },
        [&](HandleDevice& device) {
            // Only the pointer is checked; the count comes from buffered_count.
            require(count);
            *count = device().buffered_count();
        });
}

ZK_EXPORT int Zk_Get_Counter(unsigned int handle, unsigned int first, zk_u32* values, unsigned int count,
                             int from_cache) {
    return device_call(
        "Zk_Get_Counter", handle,
        [&](ZorekLyn36Slave& s) { return s.Zk_Get_Counter(handle, first, values, count, from_cache); },
        [&](HandleDevice& device) {
            // No zero-count shortcut here, unlike Zk_Get_DI: require_values decides what count 0
            // with a null array means.
            require_values(values, count);
            device().get_counter(values, first, count, from_cache);
        });
}

ZK_EXPORT int Zk_Get_Counter_Status(unsigned int handle, unsigned int counter, unsigned int what, int* status) {
    return device_call(
        "Zk_Get_Counter_Status", handle,
        [&](ZorekLyn36Slave& s) { return s.Zk_Get_Counter_Status(handle, counter, what, status); },
        [&](HandleDevice& device) {
            // counter and what are not checked here and go to the device as given.
            require(status);
            device().get_counter_status(counter, what, status);
        });
}

ZK_EXPORT int Zk_Get_DI(unsigned int handle, unsigned int port, zk_u32* values, unsigned int count) {
    // Returns 0 before any handle or pointer check: Zk_Get_DI on an unknown handle with a null
    // array and count 0 still returns 0.
    if (count == 0) return 0;
    return device_call(
        "Zk_Get_DI", handle, [&](ZorekLyn36Slave& s) { return s.Zk_Get_DI(handle, port, values, count); },
        [&](HandleDevice& device) {
            // Only the pointer is checked, since count is already known to be nonzero.
            require(values);
            device().get_di(port, count, values);
        });
}

ZK_EXPORT int Zk_Get_SingleAcquisition(unsigned int handle, zk_u32* values, unsigned int count) {
    // Same shortcut as Zk_Get_DI: count 0 returns 0 without touching the handle.
    if (count == 0) return 0;
    return device_call(
        "Zk_Get_SingleAcquisition", handle,
        [&](ZorekLyn36Slave& s) { return s.Zk_Get_SingleAcquisition(handle, values, count); },
        [&](HandleDevice& device) {
            require(values);
            device().single_acquisition(values, count);
        });
}

ZK_EXPORT int Zk_Load_Counter(unsigned int handle, unsigned int mode) {
    return device_call(
        "Zk_Load_Counter", handle, [&](ZorekLyn36Slave& s) { return s.Zk_Load_Counter(handle, mode); },
        [&](HandleDevice& device) { device().load_counter(mode); });
}

ZK_EXPORT int Zk_Load_Counter_Status(unsigned int handle) {
    return device_call(
        "Zk_Load_Counter_Status", handle, [&](ZorekLyn36Slave& s) { return s.Zk_Load_Counter_Status(handle); },
        [&](HandleDevice& device) { device().load_counter_status(); });
}

ZK_EXPORT int Zk_Save_Counter(unsigned int handle) {
    return device_call(
        "Zk_Save_Counter", handle, [&](ZorekLyn36Slave& s) { return s.Zk_Save_Counter(handle); },
        [&](HandleDevice& device) { device().save_counter(); });
}

ZK_EXPORT int Zk_Save_Counter_Parameters(unsigned int handle) {
    return device_call(
        "Zk_Save_Counter_Parameters", handle,
        [&](ZorekLyn36Slave& s) { return s.Zk_Save_Counter_Parameters(handle); },
        [&](HandleDevice& device) { device().save_counter_parameters(); });
}

ZK_EXPORT int Zk_Save_StartStop_Counter(unsigned int handle) {
    return device_call(
        "Zk_Save_StartStop_Counter", handle,
        [&](ZorekLyn36Slave& s) { return s.Zk_Save_StartStop_Counter(handle); },
        [&](HandleDevice& device) { device().save_start_stop_counter(); });
}

ZK_EXPORT int Zk_Set_AO(unsigned int handle, unsigned int channel, const zk_u32* values, unsigned int count) {
    // Same zero-count shortcut, so count 0 succeeds with any handle and a null array.
    if (count == 0) return 0;
    return device_call(
        "Zk_Set_AO", handle, [&](ZorekLyn36Slave& s) { return s.Zk_Set_AO(handle, channel, values, count); },
        [&](HandleDevice& device) {
            require(values);
            device().set_ao(channel, count, values);
        });
}

// Unlike Zk_Set_DO, there is no zero-count shortcut; require_values judges count 0.
ZK_EXPORT int Zk_Set_Counter(unsigned int handle, unsigned int first, const zk_u32* values, unsigned int count) {
    return device_call(
        "Zk_Set_Counter", handle, [&](ZorekLyn36Slave& s) { return s.Zk_Set_Counter(handle, first, values, count); },
        [&](HandleDevice& device) {
            require_values(values, count);
            device().set_counter(values, first, count);
        });
}

ZK_EXPORT int Zk_Set_Counter_Parameters(unsigned int handle, unsigned int counter, unsigned int kind,
                                        unsigned int value) {
    return device_call(
        "Zk_Set_Counter_Parameters", handle,
        [&](ZorekLyn36Slave& s) { return s.Zk_Set_Counter_Parameters(handle, counter, kind, value); },
        [&](HandleDevice& device) { device().set_counter_parameters(counter, kind, value); });
}

ZK_EXPORT int Zk_Set_DO(unsigned int handle, unsigned int port, const zk_u32* values, unsigned int count) {
    // Zero count returns 0 before the handle is looked up.
    if (count == 0) return 0;
    return device_call(
        "Zk_Set_DO", handle, [&](ZorekLyn36Slave& s) { return s.Zk_Set_DO(handle, port, values, count); },
        [&](HandleDevice& device) {
            require(values);
            device().set_do(port, count, values);
        });
}

ZK_EXPORT int Zk_Start_Acquisition(unsigned int handle, unsigned int mode) {
    return device_call(
        "Zk_Start_Acquisition", handle, [&](ZorekLyn36Slave& s) { return s.Zk_Start_Acquisition(handle, mode); },
        [&](HandleDevice& device) { device().start_acquisition(mode); });
}

ZK_EXPORT int Zk_Start_Buffer_Data_Request(unsigned int handle, AcquisitionCallback callback, int total, int block,
                                           void* user) {
    return device_call(
        "Zk_Start_Buffer_Data_Request", handle,
        [&](ZorekLyn36Slave& s) { return s.Zk_Start_Buffer_Data_Request(handle, callback, total, block, user); },
        [&](HandleDevice& device) {
            // Only the callback is required; user may be null, and total and block are passed
            // unchecked. The handle goes to the device along with the callback.
            require(callback);
            device().start_data_request(callback, total, block, handle, user);
        });
}

ZK_EXPORT int Zk_Start_Buffer_Data_Request_Sync(unsigned int handle, AcquisitionCallback callback, int total,
                                                int block, void* user) {
    return device_call(
        "Zk_Start_Buffer_Data_Request_Sync", handle,
        [&](ZorekLyn36Slave& s) { return s.Zk_Start_Buffer_Data_Request_Sync(handle, callback, total, block, user); },
        [&](HandleDevice& device) {
            // Same checks as the asynchronous request; only the device call differs.
            require(callback);
            device().start_data_request_sync(callback, total, block, handle, user);
        });
}

ZK_EXPORT int Zk_Start_Counter(unsigned int handle, unsigned int counter) {
    return device_call(
        "Zk_Start_Counter", handle, [&](ZorekLyn36Slave& s) { return s.Zk_Start_Counter(handle, counter); },
        [&](HandleDevice& device) { device().start_counter(counter); });
}

ZK_EXPORT int Zk_Stop_Acquisition(unsigned int handle) {
    return device_call(
        "Zk_Stop_Acquisition", handle, [&](ZorekLyn36Slave& s) { return s.Zk_Stop_Acquisition(handle); },
        [&](HandleDevice& device) { device().stop_acquisition(); });
}

ZK_EXPORT int Zk_Stop_Buffer_Data_Request(unsigned int handle) {
    return device_call(
        "Zk_Stop_Buffer_Data_Request", handle,
        [&](ZorekLyn36Slave& s) { return s.Zk_Stop_Buffer_Data_Request(handle); },
        [&](HandleDevice& device) { device().stop_data_request(); });
}

ZK_EXPORT int Zk_Stop_Counter(unsigned int handle, unsigned int counter) {
    return device_call(
        "Zk_Stop_Counter", handle, [&](ZorekLyn36Slave& s) { return s.Zk_Stop_Counter(handle, counter); },
        [&](HandleDevice& device) { device().stop_counter(counter); });
}

ZK_EXPORT int Zk_Wait_For_IRQ(unsigned int handle, unsigned int timeout_ms, int* status, int* timed_out) {
    return device_call(
        "Zk_Wait_For_IRQ", handle,
        [&](ZorekLyn36Slave& s) { return s.Zk_Wait_For_IRQ(handle, timeout_ms, status, timed_out); },
        [&](HandleDevice& device) {
            // Both outputs are checked before the wait starts, so a null pointer is rejected
            // before any waiting.
            require(status);
            require(timed_out);
            device().wait_for_irq(timeout_ms, status, timed_out);
        });
}

ZK_EXPORT int Zk_Read_PCIReg(unsigned int handle, unsigned int offset, int* value) {
    return device_call(
        "Zk_Read_PCIReg", handle, [&](ZorekLyn36Slave& s) { return s.Zk_Read_PCIReg(handle, offset, value); },
        [&](HandleDevice& device) {
            // The register value comes back through a signed int.
            require(value);
            device().read_register(offset, value);
        });
}

ZK_EXPORT int Zk_Write_PCIReg(unsigned int handle, unsigned int offset, unsigned int value) {
    return device_call(
        "Zk_Write_PCIReg", handle, [&](ZorekLyn36Slave& s) { return s.Zk_Write_PCIReg(handle, offset, value); },
        [&](HandleDevice& device) { device().write_register(offset, value); });
}

// entry_call, not device_call: the local path receives the whole library and edits the parameters
// by handle.
ZK_EXPORT int Zk_Visual_Parameters(unsigned int handle) {
    return entry_call(
        "Zk_Visual_Parameters", handle, [&](ZorekLyn36Slave& s) { return s.Zk_Visual_Parameters(handle); },
        [&](Lyn36Library& l) { l.edit_parameters(handle); });
}
