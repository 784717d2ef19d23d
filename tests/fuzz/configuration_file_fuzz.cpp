// The configuration data file: the decoder on any bytes, and any document the
// decoder hands on read, saved and read again to the same model; the saved
// file with one bit flipped is refused.
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "core/configuration.h"
#include "core/configuration_encoding.h"
#include "core/error.h"
#include "fuzz_support.h"

namespace {

constexpr int configuration_error = 903;

// A number as a saved document keeps it: 15 significant digits, every NaN alike.
std::string number_text(double value) {
    if (std::isnan(value)) return "nan";
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

void describe(std::string& out, const ParameterMap& map) {
    for (const auto& [id, record] : map) {
        out += std::to_string(id) + "=" + std::to_string(record.param) + "," + number_text(record.num) + ",";
        out += std::to_string(record.alnum.size()) + ":" + record.alnum + "," + std::to_string(record.type) + ";";
    }
}

// Everything the model holds, texts with their lengths so no byte hides.
std::string describe(const Configuration& configuration) {
    std::string out = configuration.use_local_scope ? "local\n" : "global\n";
    describe(out, configuration.library);
    for (const auto& device : configuration.devices) {
        for (const std::string* text : {&device->unique_identifier, &device->readable_unique_identifier,
                                        &device->device_type, &device->serial_number})
            out += "\n" + std::to_string(text->size()) + ":" + *text;
        for (const auto& [name, parameters] : device->aliases) {
            out += "\n  " + std::to_string(name.size()) + ":" + name + " ";
            describe(out, parameters);
        }
    }
    return out;
}

// Whether text reads as a document; a refusal must be a YAML failure or Error 903.
bool reads(Configuration& configuration, const std::string& text) {
    std::istringstream in(text);
    try {
        configuration.parse(in);
        return true;
    } catch (const YAML::Exception&) {
        return false;
    } catch (const Error& e) {
        fuzz::require(e.code() == configuration_error, "a document was refused with another error than 903");
        return false;
    }
}

bool decodes(const std::string& encoded) {
    try {
        decode_configuration(encoded);
        return true;
    } catch (const Error& e) {
        fuzz::require(e.code() == configuration_error, "a data file was refused with another error than 903");
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::send_the_log_nowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The bytes as a data file holds them: almost always a failed check.
    decodes(bytes);

    // The bytes as the text of a data file the library wrote.
    const std::string encoded = encode_configuration(bytes);
    fuzz::require(encoded.size() == size + 4, "an encoded file is not 4 bytes longer than its text");
    fuzz::require(decode_configuration(encoded) == bytes, "a data file does not decode to its text");

    Configuration loaded(nullptr);
    if (!reads(loaded, bytes)) return 0;
    const std::string saved = loaded.document_text();
    Configuration reloaded(nullptr);
    fuzz::require(reads(reloaded, saved), "a saved document does not read back");
    fuzz::require(describe(reloaded) == describe(loaded), "the model read back differs from the model saved");
    fuzz::require(reloaded.document_text() == saved, "saving the model read back gives another document");

    std::string flipped = encode_configuration(saved);
    const size_t bit = (size * 2654435761u + data[0]) % (8 * flipped.size());
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    fuzz::require(!decodes(flipped), "a data file with one bit flipped was taken");
    return 0;
}
