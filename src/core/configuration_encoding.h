#pragma once
// The encoded form of a configuration document (data files and export files):
// the text XORed with an 8-bit keystream, then the CRC-32 of the plain text,
// least significant byte first. No header, no length, no terminating zero.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Applies the keystream to bytes; scrambling and unscrambling are the same.
void scramble_configuration(char* bytes, size_t length);

// The encoded form of text: text.size() + 4 bytes.
std::string encode_configuration(std::string_view text);

// The text of an encoded form. Fewer than 4 bytes, or a CRC-32 that does not
// match the unscrambled text: Error 903 "broken checksum" (translated).
std::string decode_configuration(std::string_view encoded);

// The bytes of an encoded file. One larger than the largest document with its
// check is Error 903 "larger than <n> bytes" before anything is read; one that
// cannot be opened or read is std::ios_base::failure.
std::string read_encoded_file(const std::filesystem::path& file);
