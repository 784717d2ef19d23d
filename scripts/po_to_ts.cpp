// Build tool: writes a Qt .ts file from a gettext .po catalog, every message in
// the context "QObject", and refuses a catalog in which a text holding '%'
// lacks the c-format flag (msgfmt only compares conversions of flagged entries).
//
//   po_to_ts <input.po> <output.ts>
//
// Fuzzy or untranslated entries become unfinished messages, which lrelease
// leaves out, as msgfmt does. Plural forms and contexts are not used by us and
// are refused.
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One message of the catalog. line is the line of its msgid, used in error messages. has_msgid
// tells a real entry apart from a block of comments only. obsolete is set by "#~" lines.
struct Entry {
    int line = 0;
    std::vector<std::string> flags;
    std::string msgid;
    std::string msgstr;
    bool has_msgid = false;
    bool obsolete = false;

    bool flagged(const std::string& flag) const {
        for (const auto& f : flags)
            if (f == flag) return true;
        return false;
    }
};

class CatalogError : public std::runtime_error {
public:
    // Prefixes the message with "file:line: ", so every catalog error names its position.
    CatalogError(const std::string& file, int line, const std::string& what)
        : std::runtime_error(file + ":" + std::to_string(line) + ": " + what) {}
};

// Strips spaces, tabs and carriage returns, so a catalog with CRLF line ends reads the same in
// binary mode.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The value of a quoted PO string, escapes resolved.
std::string unquote(const std::string& file, int line, const std::string& quoted) {
    const std::string text = trim(quoted);
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        throw CatalogError(file, line, "expected a quoted string");
    std::string value;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        char c = text[i];
        if (c == '"') throw CatalogError(file, line, "unescaped quote");
        if (c == '\\') {
            // A backslash just before the closing quote would make the escape consume that quote,
            // so it is refused.
            if (i + 2 >= text.size()) throw CatalogError(file, line, "escape at the end of a string");
            switch (text[++i]) {
            case 'n': c = '\n'; break;
            case 't': c = '\t'; break;
            case '"': c = '"'; break;
            case '\\': c = '\\'; break;
            default: throw CatalogError(file, line, "unsupported escape sequence");
            }
        }
        value.push_back(c);
    }
    return value;
}

// Flags from a "#, a, b" line.
std::vector<std::string> flags_of(const std::string& line) {
    std::vector<std::string> flags;
    std::stringstream list(line.substr(2));
    std::string flag;
    while (std::getline(list, flag, ',')) {
        flag = trim(flag);
        if (!flag.empty()) flags.push_back(flag);
    }
    return flags;
}

// Line-by-line state machine: entry collects the current message, and continued points to the
// field that a following bare "..." line extends. finish keeps the entry only if it has a msgid
// and is not obsolete, then resets entry and continued. Any keyword other than msgid or msgstr
// (msgctxt, msgid_plural, msgstr[n]) is refused.
std::vector<Entry> read_catalog(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(file + ": cannot be opened");

    std::vector<Entry> entries;
    Entry entry;
    std::string* continued = nullptr;
    auto finish = [&] {
        if (entry.has_msgid && !entry.obsolete) entries.push_back(entry);
        entry = Entry{};
        continued = nullptr;
    };

    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string text = trim(line);
        if (text.empty()) {
            finish();
            continue;
        }
        if (text[0] == '#') {
            // A comment after a msgid opens the next entry, so flags written before a msgid belong
            // to that msgid.
            if (entry.has_msgid) finish();
            // Obsolete "#~ msgid" lines are read as comments; they mark the entry obsolete and
            // never set its msgid, so finish drops it.
            if (text.rfind("#~", 0) == 0) entry.obsolete = true;
            if (text.rfind("#,", 0) == 0)
                for (auto& flag : flags_of(text)) entry.flags.push_back(flag);
            continue;
        }
        if (text[0] == '"') {
            // After a blank line or a comment, continued is null, so a bare string there has no
            // field to extend.
            if (!continued) throw CatalogError(file, number, "string without a keyword");
            *continued += unquote(file, number, text);
            continue;
        }
        const auto blank = text.find_first_of(" \t");
        const std::string keyword = text.substr(0, blank);
        const std::string rest = blank == std::string::npos ? std::string() : text.substr(blank);
        if (keyword == "msgid") {
            if (entry.has_msgid) finish();
            entry.line = number;
            entry.has_msgid = true;
            entry.msgid = unquote(file, number, rest);
            continued = &entry.msgid;
        } else if (keyword == "msgstr") {
            if (!entry.has_msgid) throw CatalogError(file, number, "msgstr without msgid");
            entry.msgstr = unquote(file, number, rest);
            continued = &entry.msgstr;
        } else {
            throw CatalogError(file, number, "unsupported keyword " + keyword);
        }
    }
    finish();
    return entries;
}

// The header is the entry with an empty msgid, and its msgstr holds one field per line. For
// example, "Language: cs" gives "cs"; 9 is the length of "Language:". Returns empty when there is
// no such field.
std::string language_of(const std::vector<Entry>& entries) {
    for (const auto& entry : entries) {
        if (!entry.msgid.empty()) continue;
        std::stringstream header(entry.msgstr);
        std::string field;
        while (std::getline(header, field))
            if (field.rfind("Language:", 0) == 0) return trim(field.substr(9));
    }
    return {};
}

// XML 1.0 cannot carry most characters below 0x20, so any of them other than newline and tab is
// refused rather than written.
std::string xml_escaped(const std::string& file, int line, const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t')
                throw CatalogError(file, line, "control character in a text");
            escaped.push_back(c);
        }
    }
    return escaped;
}

// Runs over every entry, the header included, and throws at the first msgid holding '%' without
// the c-format flag.
void check_format_flags(const std::string& file, const std::vector<Entry>& entries) {
    for (const auto& entry : entries)
        if (entry.msgid.find('%') != std::string::npos && !entry.flagged("c-format"))
            throw CatalogError(file, entry.line, "a text with '%' lacks the c-format flag");
}

// The whole document is built in memory and written at once. The context is opened only at the
// first real message, so a catalog with just a header yields a TS with no context. A message
// counts as finished only if it has a translation and is not fuzzy.
void write_ts(const std::string& input, const std::string& output, const std::vector<Entry>& entries) {
    std::ostringstream ts;
    ts << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\"";
    const std::string language = language_of(entries);
    if (!language.empty()) ts << " language=\"" << xml_escaped(input, 1, language) << "\"";
    ts << ">\n";
    bool context_open = false;
    for (const auto& entry : entries) {
        if (entry.msgid.empty()) continue; // the header
        if (!context_open) {
            ts << "<context>\n    <name>QObject</name>\n";
            context_open = true;
        }
        const bool finished = !entry.msgstr.empty() && !entry.flagged("fuzzy");
        ts << "    <message>\n        <source>" << xml_escaped(input, entry.line, entry.msgid) << "</source>\n"
           << "        <translation" << (finished ? "" : " type=\"unfinished\"") << ">"
           << xml_escaped(input, entry.line, entry.msgstr) << "</translation>\n    </message>\n";
    }
    if (context_open) ts << "</context>\n";
    ts << "</TS>\n";

    // Checking the stream after close() catches a failure to open, write or flush the file.
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << ts.str();
    out.close();
    if (!out) throw std::runtime_error(output + ": cannot be written");
}

} // namespace

// Reading and checking come before writing, so a refused catalog produces no output file. Exits
// with 2 on wrong usage and 1 on any error.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: po_to_ts <input.po> <output.ts>\n";
        return 2;
    }
    try {
        const auto entries = read_catalog(argv[1]);
        check_format_flags(argv[1], entries);
        write_ts(argv[1], argv[2], entries);
    } catch (const std::exception& e) {
        std::cerr << "po_to_ts: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
