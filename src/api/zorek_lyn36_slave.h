/*
 * Declares the binding a master library uses to drive one sub-driver. ZK_SLAVE_ENTRY_POINTS is the
 * single list from which the forwarder declarations, the EntryPoints pointer fields, the forwarder
 * definitions and the optional bindings are all generated, so an entry added there gets all four
 * at once. Loading resolves library_slave_entry and the entry pointers. The master then calls
 * library_slave with a handle base before take_language forwards its first call. A pointer left
 * null by binding turns its forwarder into a recorded Error 3 instead of a call.
 */
#pragma once
// A sub-driver: another build of this library that serves one model family,
// loaded at run time and driven through its own exports.
#include <string>

#include "core/shared_library.h"
#include "zorek_lyn36.h"

// The entry points a sub-driver offers, in resolution order after library_slave.
// X(name, (parameters), (arguments)); the three DevEE names have no signature
// here because this library neither exports nor forwards them.
#define ZK_SLAVE_ENTRY_POINTS(X)                                                                                \
    X(Zk_Close_Driver, (unsigned int h), (h))                                                                    \
    X(Zk_Config_Ability_Generate_IRQ, (unsigned int h, unsigned int enable, unsigned int mask), (h, enable, mask)) \
    X(Zk_Config_Acquisition, (unsigned int h, unsigned int p0, unsigned int p1, unsigned int index, int count),   \
      (h, p0, p1, index, count))                                                                                 \
    X(Zk_Config_DIO, (unsigned int a, unsigned int b, unsigned int c, unsigned int d), (a, b, c, d))             \
    X(Zk_Config_Generating, (unsigned int a, unsigned int b, unsigned int c, unsigned int d, unsigned int e),     \
      (a, b, c, d, e))                                                                                           \
    X(Zk_Config_Generating_Mode, (unsigned int a, unsigned int b, unsigned int c, unsigned int d), (a, b, c, d)) \
    X(Zk_Config_IRQTimer, (unsigned int h, double* f, double* p), (h, f, p))                                     \
    X(Zk_Config_ScanCounter, (unsigned int h, unsigned int mode, unsigned int counter), (h, mode, counter))       \
    X(Zk_Config_Timing_Acquisition, (unsigned int h, double* f, double* p), (h, f, p))                           \
    X(Zk_Config_Timing_Generating, (unsigned int h, double* f, double* p), (h, f, p))                            \
    X(Zk_Driver_Version, (int* a, int* b, unsigned int select), (a, b, select))                                  \
    X(Zk_Get_Buffer_Data, (unsigned int h, zk_u32* s, unsigned int count, int* received), (h, s, count, received)) \
    X(Zk_Get_Buffer_Status, (unsigned int h, int* count), (h, count))                                            \
    X(Zk_Get_Counter, (unsigned int h, unsigned int first, zk_u32* v, unsigned int count, int cache),            \
      (h, first, v, count, cache))                                                                               \
    X(Zk_Get_Counter_Status, (unsigned int h, unsigned int c, unsigned int what, int* status), (h, c, what, status)) \
    X(Zk_Get_DeviceName, (char* name, int index), (name, index))                                                  \
    X(Zk_Get_DeviceType, (char* name, unsigned int index), (name, index))                                         \
    X(Zk_Get_DI, (unsigned int h, unsigned int port, zk_u32* v, unsigned int count), (h, port, v, count))         \
    X(Zk_Get_ErrorMessage, (unsigned int code, char* f, char* m), (code, f, m))                                   \
    X(Zk_Get_Generating_Status, (unsigned int a, unsigned int b, void* c), (a, b, c))                             \
    X(Zk_Get_Info_DeviceName, (const char* n, int what, double* num, char* text, int* type),                      \
      (n, what, num, text, type))                                                                                \
    X(Zk_Get_Info_DeviceType, (const char* n, int what, double* num, char* text, int* type),                      \
      (n, what, num, text, type))                                                                                \
    X(Zk_Get_Number_Of_Devices, (unsigned int* count), (count))                                                   \
    X(Zk_Get_Number_Of_Types, (int* count), (count))                                                              \
    X(Zk_Get_Parameters, (unsigned int h, unsigned int id, double* num, char* text, int* type),                   \
      (h, id, num, text, type))                                                                                  \
    X(Zk_Get_SingleAcquisition, (unsigned int h, zk_u32* v, unsigned int count), (h, v, count))                   \
    X(Zk_Get_State_Buffer_Data_Input, (unsigned int a, void* b), (a, b))                                          \
    X(Zk_Init_Driver, (unsigned int* h, const char* name), (h, name))                                             \
    X(Zk_Load_Counter, (unsigned int h, unsigned int mode), (h, mode))                                            \
    X(Zk_Load_Counter_Status, (unsigned int h), (h))                                                              \
    X(Zk_Save_Counter, (unsigned int h), (h))                                                                     \
    X(Zk_Save_Counter_Parameters, (unsigned int h), (h))                                                          \
    X(Zk_Save_StartStop_Counter, (unsigned int h), (h))                                                           \
    X(Zk_Set_AO, (unsigned int h, unsigned int c, const zk_u32* v, unsigned int count), (h, c, v, count))         \
    X(Zk_Set_Buffer_Data, (unsigned int a, void* b, unsigned int c, void* d), (a, b, c, d))                       \
    X(Zk_Set_Counter, (unsigned int h, unsigned int first, const zk_u32* v, unsigned int count),                  \
      (h, first, v, count))                                                                                      \
    X(Zk_Set_Counter_Parameters, (unsigned int h, unsigned int c, unsigned int kind, unsigned int value),         \
      (h, c, kind, value))                                                                                       \
    X(Zk_Set_DO, (unsigned int h, unsigned int port, const zk_u32* v, unsigned int count), (h, port, v, count))   \
    X(Zk_Set_Parameters, (unsigned int h, unsigned int id, double num, const char* text, int type, int save),     \
      (h, id, num, text, type, save))                                                                            \
    X(Zk_Start_Acquisition, (unsigned int h, unsigned int mode), (h, mode))                                       \
    X(Zk_Start_Buffer_Data_Request, (unsigned int h, AcquisitionCallback cb, int total, int block, void* user),   \
      (h, cb, total, block, user))                                                                               \
    X(Zk_Start_Buffer_Data_Request_Sync, (unsigned int h, AcquisitionCallback cb, int total, int block, void* user), \
      (h, cb, total, block, user))                                                                               \
    X(Zk_Start_Counter, (unsigned int h, unsigned int c), (h, c))                                                 \
    X(Zk_Start_Generating, (unsigned int h), (h))                                                                 \
    X(Zk_Stop_Acquisition, (unsigned int h), (h))                                                                 \
    X(Zk_Stop_Buffer_Data_Request, (unsigned int h), (h))                                                         \
    X(Zk_Stop_Counter, (unsigned int h, unsigned int c), (h, c))                                                  \
    X(Zk_Stop_Generating, (unsigned int h), (h))                                                                  \
    X(Zk_Visual_Administrate, (), ())                                                                             \
    X(Zk_Visual_Parameters, (unsigned int h), (h))                                                                \
    X(Zk_Wait_For_IRQ, (unsigned int h, unsigned int t, int* status, int* timed_out), (h, t, status, timed_out))  \
    X(Zk_Read_PCIReg, (unsigned int h, unsigned int offset, int* value), (h, offset, value))                      \
    X(Zk_Write_PCIReg, (unsigned int h, unsigned int offset, unsigned int value), (h, offset, value))

// Forward declaration is enough here because only a pointer is kept; the .cpp includes
// core/last_error.h for report.
class LastError;

// Every forwarder, library_slave and can_close is virtual, so a derived class can replace them
// without a loaded file behind it.
class ZorekLyn36Slave : public SharedLibrary {
public:
    // family: the model-family prefix; the file is libzorek_lyn36_<family>.so in
    // directory. errors: the master's last-error record, where a call that
    // finds no entry point is recorded (may be null).
    ZorekLyn36Slave(const std::string& family, std::string directory, LastError* errors = nullptr);
    // Calls release() so the loaded library is let go when the binding in the master's subdrivers
    // map is destroyed.
    ~ZorekLyn36Slave() override;

    // Loads exactly <directory>/libzorek_lyn36_<family>.so, never a file found
    // by the system search.
    void load() override;

    // Hands the sub-driver its handle base; null when it is not loaded.
    virtual void* library_slave(int handle_base);
    // The sub-driver's library_slave as resolved, or null: the master compares
    // it with its own to tell a link to itself.
    void* (*library_slave_function() const)(int) { return library_slave_entry; }
    // Whether the sub-driver exports Zk_Close_Driver.
    virtual bool can_close() const { return entry.Zk_Close_Driver != nullptr; }
    // The absolute file path fixed at construction; try_to_load checks that it exists before
    // loading, so an absent file yields no reason and no error.
    const std::string& path() const { return path_; }

    // Each forwards to the sub-driver's export of the same name and returns its
    // result unchanged; an export the sub-driver lacks is never called: the
    // master records Error 3 naming it and the result is that function's call
    // number * 1000 + 3.
#define ZK_DECLARE_FORWARDER(name, parameters, arguments) virtual int name parameters;
    // Expands to one virtual int member per entry point, each with that entry's own parameter
    // list; the three DevEE pointers get no forwarder.
    ZK_SLAVE_ENTRY_POINTS(ZK_DECLARE_FORWARDER)
#undef ZK_DECLARE_FORWARDER

protected:
    // Resolves library_slave first, then each entry point in ZK_SLAVE_ENTRY_POINTS order, then the
    // three DevEE names; all but library_slave are bound as optional.
    void bind_functions(FunctionBinder& bind) override;

private:
    // Builds the result of a forwarder whose export is null: an Error naming the export and this
    // sub-driver's library file, recorded when errors_ is set.
    int missing_entry_point(const char* name);

    // <directory>/<platform file name of "zorek_lyn36_" + family>, set only by the constructor and
    // used by load and path().
    std::string path_;
    // Borrowed and never deleted here, so it must outlive the binding; when it is null,
    // missing_entry_point falls back to call_code.
    LastError* errors_;
    // Kept outside EntryPoints because it is bound by itself and compared by address in
    // try_to_load against the master's own library_slave.
    void* (*library_slave_entry)(int) = nullptr;
    // Every pointer starts null, so a binding that was never loaded forwards each call to
    // missing_entry_point, and can_close answers false.
    struct EntryPoints {
// decltype(&::name) gives each pointer the exact signature of this library's own export from
// zorek_lyn36.h, so a forwarder can pass its arguments straight through.
#define ZK_DECLARE_POINTER(name, parameters, arguments) decltype(&::name) name = nullptr;
        ZK_SLAVE_ENTRY_POINTS(ZK_DECLARE_POINTER)
#undef ZK_DECLARE_POINTER
        void* Zk_Read_DevEE = nullptr;
        // Untyped pointers: their signatures are not declared here, and no forwarder calls them.
        void* Zk_Size_DevEE = nullptr;
        void* Zk_Write_DevEE = nullptr;
    } entry;
};
