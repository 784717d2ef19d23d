// The microcontroller link: firmware check at open, the UART's set-up and the
// information text request.
#include "devices/pci/pci_device_ox952_with_mcu.h"

#include <chrono>

#include "core/error.h"
#include "core/translations.h"

namespace {

// Firmware identification in the register window.
constexpr zk_u32 firmware_type_register = 1016;
constexpr zk_u32 firmware_version_register = 1020;

// OX16C950 registers (register u at 4u of the UART window).
constexpr zk_u32 uart_data = 0;        // receive buffer (read), transmit holding (write)
constexpr zk_u32 uart_line_status = 5; // read
constexpr zk_u32 line_status_data_ready = 0x01;
constexpr zk_u32 line_status_transmitter_empty = 0x20;

struct UartSetting {
    zk_u32 uart_register;
    zk_u32 value;
};

// Written in this order: the channel reset, 950 trigger levels, flow control
// levels 60 and 120, automatic RTS, divisor 2, 8N1, no interrupts, FIFOs on,
// RTS asserted.
constexpr UartSetting ox16c950_setup[] = {
    {3, 0x00}, // LCR: normal register access
    {7, 0x0C}, // SPR: select CSR
    {5, 0x00}, // ICR: CSR := 0, reset of the channel
    {7, 0x00}, // SPR: select ACR
    {5, 0x20}, // ICR: ACR := enhanced trigger levels
    {7, 0x06}, // SPR: select FCL
    {5, 0x3C}, // ICR: flow control lower level 60
    {7, 0x07}, // SPR: select FCH
    {5, 0x78}, // ICR: flow control upper level 120
    {3, 0xBF}, // LCR: enhanced registers
    {2, 0x50}, // EFR: enhanced mode, automatic RTS
    {3, 0x80}, // LCR: divisor latch
    {0, 0x02}, // DLL
    {1, 0x00}, // DLM
    {3, 0x03}, // LCR: 8 data bits, no parity, 1 stop bit
    {1, 0x00}, // IER: no interrupts
    {2, 0x01}, // FCR: FIFOs enabled
    {4, 0x02}, // MCR: RTS
};

// The information request and its reply: "{00", 96 bytes as upper-case hex
// pairs, "00}".
constexpr char info_request[] = "{0000}";
constexpr int reply_length = 198;
constexpr int reply_text_start = 3;
constexpr int text_lines = 6;
constexpr int line_length = 16;

constexpr auto transmit_limit = std::chrono::microseconds(5000);
constexpr auto first_byte_limit = std::chrono::microseconds(200000);
constexpr auto next_byte_limit = std::chrono::microseconds(5000);

// One hexadecimal digit of the reply; Error 156 for anything else.
zk_u32 hex_digit(char c) {
    if (c >= '0' && c <= '9') return zk_u32(c - '0');
    if (c >= 'A' && c <= 'F') return zk_u32(c - 'A' + 10);
    throw Error(156, "%s", translate_message("MCU reply: invalid hex digit"));
}

// The text ends up in a message box: control characters would garble it.
char printable(zk_u32 byte) { return byte < 0x20 || byte == 0x7F ? '?' : static_cast<char>(byte); }

template <class Ready>
bool poll_until(std::chrono::microseconds limit, Ready&& ready) {
    const auto start = std::chrono::steady_clock::now();
    while (!ready() && std::chrono::steady_clock::now() - start < limit) {
    }
    return ready();
}

} // namespace

void PciDeviceOx952WithMcu::open() {
    open_with([this] {
        check_firmware();
        initialize_card();
    });
}

void PciDeviceOx952WithMcu::expect_firmware(zk_u32 type, zk_u32 version) const {
    if (get_reg8(firmware_type_register) != type || get_reg8(firmware_version_register) != version) throw Error(905);
}

void PciDeviceOx952WithMcu::setup_uart() {
    for (const UartSetting& setting : ox16c950_setup) write_uart_register(setting.uart_register, setting.value);
}

void PciDeviceOx952WithMcu::uart_send(const char* bytes, int length) {
    for (int i = 0; i < length; ++i) {
        if (!poll_until(transmit_limit,
                        [&] { return read_uart_register(uart_line_status) & line_status_transmitter_empty; }))
            throw Error(156, "%s", translate_message("OX16C950_LSR_THR_EMPTY timeout"));
        write_uart_register(uart_data, static_cast<unsigned char>(bytes[i]));
    }
}

void PciDeviceOx952WithMcu::uart_wait_rx(std::chrono::microseconds limit) {
    if (!poll_until(limit, [&] { return read_uart_register(uart_line_status) & line_status_data_ready; }))
        throw Error(156, "%s", translate_message("OX16C950_LSR_RX_RDY timeout"));
}

std::string PciDeviceOx952WithMcu::info_text() {
    setup_uart();
    uart_send(info_request, static_cast<int>(sizeof info_request - 1));
    uart_wait_rx(first_byte_limit);
    char reply[reply_length];
    for (char& byte : reply) {
        uart_wait_rx(next_byte_limit);
        byte = static_cast<char>(read_uart_register(uart_data));
    }
    std::string text;
    for (int line = 0; line < text_lines; ++line) {
        for (int i = 0; i < line_length; ++i) {
            const char* pair = reply + reply_text_start + 2 * (line * line_length + i);
            text += printable(hex_digit(pair[0]) << 4 | hex_digit(pair[1]));
        }
        text += '\n';
    }
    return text;
}
