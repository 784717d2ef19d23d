/*
 * Returns an embedded catalog's bytes by exact file name, or an empty span when none matches.
 */
#include "core/translation_resources.h"

std::span<const unsigned char> embedded_catalog(std::string_view file_name) {
    for (const EmbeddedFile* file = embedded_catalogs; file->name; ++file)
        if (file_name == file->name) return {file->data, file->size};
    return {};
}
