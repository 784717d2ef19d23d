#include "core/configuration_encoding.h"

#include <array>
#include <cstdint>

#include "core/configuration_yaml.h"
#include "core/error.h"
#include "core/translations.h"
#include "platform/file_io.h"

namespace {

// Keystream s := s * M + A (mod 256). M = 1 (mod 4) with an odd A runs through all
// 256 states before repeating. Obfuscation only: files written with other
// constants cannot be read, so these never change.
constexpr uint8_t scrambler_seed = 0xA7;
constexpr uint8_t scrambler_multiplier = 0x65;
constexpr uint8_t scrambler_addend = 0x3B;
static_assert(scrambler_multiplier % 4 == 1 && scrambler_addend % 2 == 1);

constexpr size_t crc_size = 4;
constexpr int configuration_error = 903;

// The CRC-32 of zip and PNG (reflected polynomial 0xEDB88320, all bits
// inverted before and after), computed here so that loading the library loads
// no compression library for it.
constexpr uint32_t crc_polynomial = 0xEDB88320u;

constexpr std::array<uint32_t, 256> crc_table = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t byte = 0; byte < table.size(); ++byte) {
        uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ crc_polynomial : crc >> 1;
        table[byte] = crc;
    }
    return table;
}();

uint32_t crc_of(std::string_view text) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : text) crc = crc_table[(crc ^ static_cast<uint8_t>(c)) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

} // namespace

void scramble_configuration(char* bytes, size_t length) {
    uint8_t state = scrambler_seed;
    for (size_t i = 0; i < length; ++i) {
        state = static_cast<uint8_t>(state * scrambler_multiplier + scrambler_addend);
        bytes[i] = static_cast<char>(static_cast<uint8_t>(bytes[i]) ^ state);
    }
}

std::string encode_configuration(std::string_view text) {
    const uint32_t crc = crc_of(text);
    std::string encoded(text);
    scramble_configuration(encoded.data(), encoded.size());
    for (size_t i = 0; i < crc_size; ++i) encoded.push_back(static_cast<char>((crc >> (8 * i)) & 0xff));
    return encoded;
}

std::string decode_configuration(std::string_view encoded) {
    if (encoded.size() < crc_size) throw Error(configuration_error, "%s", translate_message("broken checksum"));
    const size_t length = encoded.size() - crc_size;
    uint32_t stored = 0;
    for (size_t i = 0; i < crc_size; ++i) stored |= uint32_t(static_cast<uint8_t>(encoded[length + i])) << (8 * i);

    std::string text(encoded.substr(0, length));
    scramble_configuration(text.data(), text.size());
    if (crc_of(text) != stored) throw Error(configuration_error, "%s", translate_message("broken checksum"));
    return text;
}

std::string read_encoded_file(const std::filesystem::path& file) {
    std::error_code unknown_size;
    const uintmax_t size = std::filesystem::file_size(file, unknown_size);
    // A file whose size cannot be learnt fails in the read with the system's reason.
    if (!unknown_size && size > configuration_max_bytes + crc_size)
        refuse_configuration("larger than %zu bytes", configuration_max_bytes);
    return platform::read_file(file);
}
