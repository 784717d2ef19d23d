// Text into fixed buffers of 0 to 300 bytes: the Windows-1250 conversion and
// the bounded UTF-8 copy write inside the buffer, end with a zero and say how
// much they wrote, whatever the text holds.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/text.h"
#include "core/utilities.h"
#include "fuzz_support.h"

namespace {

constexpr size_t largest_buffer = 300;

// A buffer of exactly size bytes on the heap, so that a byte past it is reported.
std::unique_ptr<char[]> buffer_of(size_t size) {
    auto buffer = std::make_unique<char[]>(size == 0 ? 1 : size);
    std::memset(buffer.get(), '#', size == 0 ? 1 : size);
    return buffer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t buffer_size = (size_t(data[0]) << 8 | data[1]) % (largest_buffer + 1);
    // The text up to its first zero, as a C string would hand it in.
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const char* c_text = text.c_str();
    const size_t length = std::strlen(c_text);

    if (buffer_size == 0) {
        // Nothing may be written at all: a buffer of one byte must keep its mark.
        auto untouched = buffer_of(0);
        fuzz::require(utf8_to_cp1250(untouched.get(), 0, c_text) == 0, "a conversion into no room wrote something");
        fuzz::require(copy_utf8_bounded(untouched.get(), 0, c_text) == 0, "a copy into no room wrote something");
        fuzz::require(untouched[0] == '#', "a call with size 0 wrote a byte");
        return 0;
    }

    auto converted = buffer_of(buffer_size);
    const size_t written = utf8_to_cp1250(converted.get(), buffer_size, c_text);
    fuzz::require(written < buffer_size, "the conversion filled the room of the zero");
    fuzz::require(converted[written] == '\0' && std::strlen(converted.get()) == written,
                  "the conversion's count is not its length");
    fuzz::require(written <= length, "the conversion wrote more characters than the text has bytes");

    auto copied = buffer_of(buffer_size);
    const size_t kept = copy_utf8_bounded(copied.get(), buffer_size, c_text);
    fuzz::require(kept < buffer_size && copied[kept] == '\0', "the copy has no zero inside the buffer");
    fuzz::require(std::memcmp(copied.get(), c_text, kept) == 0, "the copy is no prefix of the text");
    if (length < buffer_size) fuzz::require(kept == length, "a text that fits was cut");
    else if (is_valid_utf8(std::string_view(c_text, length)))
        fuzz::require((static_cast<unsigned char>(c_text[kept]) & 0xC0) != 0x80 && kept + 4 >= buffer_size,
                      "a UTF-8 text was not cut at the last character boundary that fits");
    return 0;
}
