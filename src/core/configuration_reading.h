#pragma once
// Reading a whole configuration document or nothing: the stored document of a
// scope and the administration program's export files. A document that is
// written back after such a read holds everything that was stored, or the
// write does not happen.
#include <string>

class Configuration;

// Reads the scope's stored document into a fresh document on the same
// storage; on success, document takes its scope choice, library section and
// devices (no data file: an empty document). Any failure (unreadable, broken
// checksum, bad YAML, a missing key, a value of the wrong kind, past the
// bounds) is Error 903 "<table text>: <reason>: <data file>", and document is
// unchanged. Without storage: Error 903 "no configuration directory".
void read_stored_document(Configuration& document, int scope);

// The same for an export file at path.
void read_export_file(Configuration& document, const std::string& path);
