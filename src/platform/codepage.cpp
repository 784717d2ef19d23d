#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Owns one conversion descriptor; never shared between threads.
class Converter {
public:
    Converter() : cd_(iconv_open("WINDOWS-1250", "UTF-8")) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

} // namespace

size_t utf8_sequence_length(const unsigned char* text, size_t available) {
    const unsigned char lead = text[0];
    size_t length;
    // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else
        return 0;
    if (length > available) return 0;
    if (text[1] < low || text[1] > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (text[i] < 0x80 || text[i] > 0xBF) return 0;
    return length;
}

size_t utf8_to_cp1250(char* destination, size_t size, const char* text) {
    if (!destination || size == 0) return 0;
    if (!text) text = "";
    size_t in_left = std::strlen(text);
    char* in = const_cast<char*>(text);
    char* out = destination;
    size_t out_left = size - 1;

    Converter converter;
    while (in_left > 0 && out_left > 0) {
        if (!converter.ok()) {
            // Without a converter only ASCII passes.
            *out++ = (static_cast<unsigned char>(*in) < 0x80) ? *in : '?';
            ++in, --in_left, --out_left;
            continue;
        }
        if (iconv(converter.get(), &in, &in_left, &out, &out_left) != static_cast<size_t>(-1)) break;
        // Full: no room even for the '?' of the offending sequence.
        if (errno == E2BIG || out_left == 0) break;
        // Unrepresentable, invalid or truncated: one '?' for the offending sequence.
        size_t skip = utf8_sequence_length(reinterpret_cast<const unsigned char*>(in), in_left);
        if (skip == 0) skip = 1;
        *out++ = '?';
        --out_left;
        in += skip;
        in_left -= skip;
    }
    *out = '\0';
    return static_cast<size_t>(out - destination);
}

} // namespace platform
