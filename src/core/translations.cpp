/*
 * Parses gettext .mo images into a map from source text to translation, and answers lookups
 * through a chain of fallback catalogs. MoImage reads header words and table entries with bounds
 * checks, in either byte order, and load_mo walks the source and translation tables in step.
 * translate_message reads the process-wide current_catalog atomically. A catalog being destroyed
 * clears that pointer only while it still points to itself.
 */
#include "core/translations.h"

#include <string_view>

std::atomic<Translations*> current_catalog{nullptr};

namespace {

// The magic as read when the image matches the host byte order, and as read when it does not.
constexpr uint32_t mo_magic = 0x950412de;
constexpr uint32_t mo_magic_swapped = 0xde120495;
constexpr size_t mo_header_size = 28;
constexpr size_t mo_count_offset = 8;
constexpr size_t mo_sources_offset = 12;
constexpr size_t mo_translations_offset = 16;
constexpr size_t mo_entry_size = 8;

class MoImage {
public:
    MoImage(const unsigned char* image, size_t size, bool swapped) : image_(image), size_(size), swapped_(swapped) {}

    // Caller guarantees offset + 4 <= size.
    uint32_t read_u32(uint64_t offset) const {
        const unsigned char* p = image_ + offset;
        // Both swaps together read the word in host byte order; a swapped image then gets one more
        // swap.
        uint32_t value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        const bool little_endian_host = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
        if (!little_endian_host) value = __builtin_bswap32(value);
        return swapped_ ? __builtin_bswap32(value) : value;
    }

    // String of table entry i of the table at table_offset.
    std::string_view string_at(uint64_t table_offset, uint64_t i) const {
        const uint64_t entry = table_offset + mo_entry_size * i;
        if (entry + mo_entry_size > size_) throw MoParserErrorFormat();
        const uint64_t length = read_u32(entry);
        const uint64_t offset = read_u32(entry + 4);
        // The terminating zero must lie inside the image too.
        if (offset + length >= size_) throw MoParserErrorFormat();
        return {reinterpret_cast<const char*>(image_) + offset, static_cast<size_t>(length)};
    }

private:
    const unsigned char* image_;
    size_t size_;
    bool swapped_;
};

} // namespace

Translations::~Translations() {
    fallback_ = nullptr;
    Translations* self = this;
    // The exchange only succeeds while current_catalog still points here, so destroying a catalog
    // that is not current leaves the current one in place.
    current_catalog.compare_exchange_strong(self, nullptr);
}

const char* Translations::translate(const char* text) const {
    if (!text || !*text) return text;
    // std::less<> lets the string_view be looked up without building a std::string.
    if (auto found = messages_.find(std::string_view(text)); found != messages_.end()) return found->second.c_str();
    return fallback_ ? fallback_->translate(text) : text;
}

void Translations::make_current() { current_catalog.store(this); }

void Translations::load_mo(const unsigned char* image, size_t size) {
    messages_.clear();
    if (!image || size < 4) throw MoParserError();
    const uint32_t magic = MoImage(image, size, false).read_u32(0);
    if (magic != mo_magic && magic != mo_magic_swapped) throw MoParserError();
    if (size < mo_header_size) throw MoParserErrorFormat();

    const MoImage mo(image, size, magic == mo_magic_swapped);
    const uint64_t count = mo.read_u32(mo_count_offset);
    const uint64_t sources = mo.read_u32(mo_sources_offset);
    const uint64_t translations = mo.read_u32(mo_translations_offset);
    // Both tables must at least begin inside the image. string_at checks each entry again, so a
    // count too large for the image throws partway through.
    if (!(sources + mo_entry_size < size && translations + mo_entry_size < size)) throw MoParserErrorFormat();

    for (uint64_t i = 0; i < count; ++i) {
        const std::string_view source = mo.string_at(sources, i);
        const std::string_view translation = mo.string_at(translations, i);
        // A repeated source keeps the last translation read.
        messages_.insert_or_assign(std::string(source), std::string(translation));
    }
}

const char* translate_message(const char* text) {
    const Translations* catalog = current_catalog.load();
    return catalog ? catalog->translate(text) : text;
}
