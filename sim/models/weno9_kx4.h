#pragma once
// The WENO-9322's side of its control framing: requests F8 .. F9 in, replies
// FA .. FB out, every value as tagged nibble bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim::weno9 {

constexpr uint8_t request_start = 0xF8;
constexpr uint8_t request_end = 0xF9;
constexpr uint8_t reply_start = 0xFA;
constexpr uint8_t reply_end = 0xFB;
constexpr uint8_t checksum_mark = 0xF7; // the checksum's two nibble bytes follow

// Micropacket types; read and write carry n - 1 in the low nibble.
constexpr uint8_t type_read = 0x30;
constexpr uint8_t type_write = 0x50;
constexpr uint8_t type_information = 0xE0;
constexpr uint8_t type_text = 0xE1;
constexpr uint8_t type_error = 0xF3; // replies only
constexpr uint8_t type_kind_mask = 0xF0;
constexpr uint8_t count_mask = 0x0F;

// The high nibble of a byte says what its low nibble is.
constexpr uint8_t tag_mask = 0xF0;
constexpr uint8_t number_tag = 0x10;  // the packet number, second byte
constexpr uint8_t address_tag = 0x10; // register address nibbles
constexpr uint8_t data_tag = 0x00;    // data and checksum nibbles

constexpr size_t longest_request = 64;

// What an F3 reply says about a refused request.
enum ErrorType : uint8_t {
    error_checksum = 1,  // index: the sum the module computed
    error_malformed = 2, // index: offset of the bad byte from F8
    error_refused = 3,   // index: the register address
    error_too_long = 4,  // index: the request's length
};

struct Request {
    uint8_t number = 0; // packet number, 0-15
    uint8_t type = 0;   // type_read, type_write, type_information, type_text
    uint8_t address = 0;
    unsigned count = 0;        // bytes read or written
    std::vector<uint8_t> data; // bytes written
};

struct RequestError {
    uint8_t number;
    ErrorType type;
    uint16_t index;
};

// One request, or why it is refused.
struct Parsed {
    std::optional<Request> request;
    std::optional<RequestError> error;
};

// Collects request bytes across writes.
class RequestReader {
public:
    // A finished request at its F9; none meanwhile. Sets stray when the byte
    // lies outside a request and is ignored.
    std::optional<Parsed> take(uint8_t byte, bool& stray);

private:
    bool inside_ = false;
    size_t length_ = 0;          // bytes since F8, F8 included
    std::vector<uint8_t> bytes_; // the first longest_request + 1 of them
};

// Checks one request, F8 to F9 inclusive (length bytes, of which at most the
// first longest_request + 1 are in packet).
Parsed parse_request(const std::vector<uint8_t>& packet, size_t length);

// Every byte as two nibble bytes with tag, low nibble first.
void push_nibbles(std::vector<uint8_t>& out, const uint8_t* bytes, size_t count, uint8_t tag);

// FA, number | 0x10, content, F7, checksum nibbles, FB; checksum_offset is added
// to the true sum (a fault).
std::vector<uint8_t> reply_packet(uint8_t number, const std::vector<uint8_t>& content, uint8_t checksum_offset = 0);

// The content of an F3 reply.
std::vector<uint8_t> error_content(uint8_t type, uint16_t index);

} // namespace sim::weno9
