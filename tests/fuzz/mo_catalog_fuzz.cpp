// The .mo parser on any image: a refusal is MoParserError, never a read
// outside the image; a catalog that loads answers lookups.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/translations.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the image's size: a read past it is a sanitizer report.
    const std::vector<unsigned char> image(data, data + size);
    Translations catalog;
    try {
        catalog.load_mo(image.data(), image.size());
    } catch (const MoParserError&) {
        return 0;
    }
    for (const char* text : {"", "broken checksum", "wrong values", "x"}) {
        const char* translated = catalog.translate(text);
        fuzz::require(translated != nullptr, "a lookup gave no text");
        (void)std::strlen(translated);
    }
    return 0;
}
