#pragma once
// What the three library front ends call: one function per export, taking the
// export's name for failure injection, call counts and refusal texts. These
// are the only C++ symbols libzorek_sim.so exports.
#include <cstdint>

#include "card_model.h"
#include "zorek_outside/card_access.h"
#include "zorek_outside/ftd2xx.h"

#define ZK_SIM_FRONT __attribute__((visibility("default")))

namespace sim {

enum class CardField { device_id, bus, slot };

// How a window is reached: through *_RegisterAccess only, or also by plain
// loads and stores (the test builds without that export).
enum class WindowAccess { seam, plain };

ZK_SIM_FRONT int cards_in_system(Bridge bridge, const char* export_name, uint32_t* count);
ZK_SIM_FRONT int card_field(Bridge bridge, const char* export_name, CardField field, uint32_t index,
                            uint32_t* value);
ZK_SIM_FRONT int open_card(Bridge bridge, const char* export_name, uint32_t index, uint32_t mode);
ZK_SIM_FRONT int card_window(Bridge bridge, const char* export_name, uint32_t index, unsigned window,
                             void** address, uint32_t* length, WindowAccess access = WindowAccess::seam);
ZK_SIM_FRONT int close_card(Bridge bridge, const char* export_name, uint32_t index);
ZK_SIM_FRONT int card_interface_version(Bridge bridge, const char* export_name);
// OpenMulti and the interrupt functions: refused and counted.
ZK_SIM_FRONT int card_unsupported(Bridge bridge, const char* export_name);
ZK_SIM_FRONT int card_register_access(Bridge bridge, const char* export_name, uint32_t index, uint32_t window,
                                      ZkRegisterAccess* access);

namespace d2xx {
ZK_SIM_FRONT FT_STATUS set_vid_pid(uint32_t vid, uint32_t pid);
ZK_SIM_FRONT FT_STATUS create_device_info_list(uint32_t* count);
ZK_SIM_FRONT FT_STATUS get_device_info_list(FT_DEVICE_LIST_INFO_NODE* list, uint32_t* count);
ZK_SIM_FRONT FT_STATUS get_device_info_detail(uint32_t index, uint32_t* flags, uint32_t* type, uint32_t* id,
                                              uint32_t* location, void* serial, void* description,
                                              FT_HANDLE* handle);
ZK_SIM_FRONT FT_STATUS set_timeouts(FT_HANDLE handle, uint32_t read_ms, uint32_t write_ms);
ZK_SIM_FRONT FT_STATUS open(int index, FT_HANDLE* handle);
ZK_SIM_FRONT FT_STATUS close(FT_HANDLE handle);
ZK_SIM_FRONT FT_STATUS read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* returned);
ZK_SIM_FRONT FT_STATUS write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written);
ZK_SIM_FRONT FT_STATUS get_queue_status(FT_HANDLE handle, uint32_t* queued);
ZK_SIM_FRONT FT_STATUS get_library_version(uint32_t* version);
ZK_SIM_FRONT FT_STATUS set_baud_rate(FT_HANDLE handle, uint32_t baud);
ZK_SIM_FRONT FT_STATUS purge(FT_HANDLE handle, uint32_t mask);
ZK_SIM_FRONT FT_STATUS reset_device(FT_HANDLE handle);
ZK_SIM_FRONT FT_STATUS get_status(FT_HANDLE handle, uint32_t* rx, uint32_t* tx, uint32_t* events);
ZK_SIM_FRONT FT_STATUS set_flow_control(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff);
ZK_SIM_FRONT FT_STATUS set_bit_mode(FT_HANDLE handle, uint8_t mask, uint8_t mode);
} // namespace d2xx

} // namespace sim
