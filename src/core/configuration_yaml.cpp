/*
 * Loads configuration documents within fixed bounds, reads their required keys, and writes
 * documents in one fixed style. load_bounded_document gathers the whole stream into a string and
 * runs an event-only pass through AnchorRefusal, which throws at the first anchor or alias. Only
 * after that pass does it build nodes. On the write side, emit_text looks up the VerbatimTexts
 * registered for its emitter on this thread and notes where each non-UTF-8 text went.
 * VerbatimTexts::text then splices a byte-exact copy into each of those places. Records must be
 * destroyed in reverse order of construction, since each destructor restores the record that was
 * innermost before it.
 */
#include "core/configuration_yaml.h"

#include <yaml-cpp/eventhandler.h>

#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <string_view>

#include "core/error.h"
#include "core/text.h"
#include "core/translations.h"
#include "core/utilities.h"

namespace {
constexpr int yaml_indent = 2;
constexpr int yaml_double_digits = 15;
constexpr int configuration_error = 903;
constexpr size_t read_piece = 65536;

// What the emitter writes in place of a verbatim text: a plain scalar, so it
// stands at the very end of what the write added.
constexpr char verbatim_placeholder = 'x';

// Top of a per-thread stack of live records; each record's outer_ links to the one below, and of()
// walks this chain.
thread_local VerbatimTexts* innermost_verbatim_texts = nullptr;

// Refuses the first anchor or alias before any node is built.
class AnchorRefusal : public YAML::EventHandler {
public:
    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override { check(mark, anchor); }
    void OnAlias(const YAML::Mark& mark, YAML::anchor_t) override { refuse(mark); }
    void OnScalar(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor, const std::string&) override {
        check(mark, anchor);
    }
    void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        check(mark, anchor);
    }
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        check(mark, anchor);
    }
    void OnMapEnd() override {}
    void OnAnchor(const YAML::Mark& mark, const std::string&) override { refuse(mark); }

private:
    static void check(const YAML::Mark& mark, YAML::anchor_t anchor) {
        // NullAnchor means the node has no "&name"; any other value means an anchor was given, so
        // it is refused at the node's mark.
        if (anchor != YAML::NullAnchor) refuse(mark);
    }
    [[noreturn]] static void refuse(const YAML::Mark& mark) {
        refuse_configuration("anchors and aliases are not allowed (line %d)", mark.line + 1);
    }
};

// Inside double quotes: the quote, the backslash and the control characters
// escaped (each escape stands for the same byte), every other byte as it is.
std::string double_quoted_bytes(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            // Four characters and a terminator: byte 0x1B becomes the escape "\x1B", which stands
            // for the same single byte.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

} // namespace

void refuse_configuration(const char* reason, ...) {
    va_list arguments;
    va_start(arguments, reason);
    // The reason is translated before formatting, so a translated entry must keep the same
    // conversions as the English text.
    const std::string text = vprintf_to_string(translate_message(reason), arguments);
    va_end(arguments);
    throw Error(configuration_error, "%s: %s", error_text(configuration_error), text.c_str());
}

YAML::Node load_bounded_document(std::istream& stream) {
    std::string text;
    char piece[read_piece];
    // The final short read fails the stream but leaves gcount() > 0, so its bytes are still
    // appended. Checking the size after each piece stops an endless stream at most one piece past
    // the bound.
    while (stream.read(piece, sizeof piece) || stream.gcount() > 0) {
        text.append(piece, static_cast<size_t>(stream.gcount()));
        if (text.size() > configuration_max_bytes)
            refuse_configuration("larger than %zu bytes", configuration_max_bytes);
    }
    {
        // Only the first document is streamed, and the handler throws before any node exists. Bad
        // syntax surfaces here as a YAML::Exception.
        std::istringstream events(text);
        YAML::Parser parser(events);
        AnchorRefusal refusal;
        parser.HandleNextDocument(refusal);
    }
    // Load takes the first document of the same text, the one the event pass has just checked.
    return YAML::Load(text);
}

YAML::Node required_key(const YAML::Node& mapping, const char* key) {
    // A node that is not a mapping holds no keys, so it reports the same KeyNotFound as an absent
    // key, at the node's own mark.
    if (!mapping.IsMap()) throw YAML::KeyNotFound(mapping.Mark(), std::string(key));
    const YAML::Node value = mapping[key];
    if (!value) throw YAML::KeyNotFound(mapping.Mark(), std::string(key));
    return value;
}

std::string required_string(const YAML::Node& mapping, const char* key) {
    const YAML::Node value = required_key(mapping, key);
    // "key:" with nothing after it is an empty text, not a missing one.
    if (value.IsNull()) return {};
    if (!value.IsScalar()) throw YAML::TypedBadConversion<std::string>(value.Mark());
    return value.Scalar();
}

void emit_text(YAML::Emitter& emitter, const std::string& text) {
    // An empty plain scalar would read back as null, not as a text.
    if (text.empty()) {
        emitter << YAML::DoubleQuoted << "";
        return;
    }
    // A byte copy is needed only for invalid UTF-8, and only while a record is live for this
    // emitter; otherwise the text goes to the emitter as it is.
    VerbatimTexts* verbatim = is_valid_utf8(text) ? nullptr : VerbatimTexts::of(emitter);
    if (!verbatim) {
        emitter << text;
        return;
    }
    emitter << std::string(1, verbatim_placeholder);
    // A plain one-letter scalar must be the last byte written. For example, output "name: x" has
    // size 7, so 7 is noted and text() replaces byte 6. A failed emitter, or any byte after the
    // placeholder, would misplace the splice, so the write is refused instead.
    const size_t end = emitter.size();
    if (!emitter.good() || end == 0 || emitter.c_str()[end - 1] != verbatim_placeholder)
        throw YAML::EmitterException("a verbatim text has no place in the document");
    verbatim->texts_.emplace_back(end, text);
}

void emit_string(YAML::Emitter& emitter, const char* key, const std::string& text) {
    emitter << YAML::Key << key << YAML::Value;
    emit_text(emitter, text);
}

void emit_parameter_list(YAML::Emitter& emitter, const ParameterMap& map) {
    // Block style would put the "[]" of an empty sequence on a line of its own.
    if (map.empty()) emitter << YAML::Flow;
    emit_parameters(emitter, map);
}

void begin_sequence(YAML::Emitter& emitter, bool empty) {
    if (empty) emitter << YAML::Flow;
    emitter << YAML::BeginSeq;
}

void configure_emitter(YAML::Emitter& emitter) {
    emitter.SetIndent(yaml_indent);
    emitter.SetMapFormat(YAML::Block);
    emitter.SetSeqFormat(YAML::Block);
    // The two calls set separate aspects (the words, then their case), giving "true" and "false".
    emitter.SetBoolFormat(YAML::TrueFalseBool);
    emitter.SetBoolFormat(YAML::LowerCase);
    emitter.SetDoublePrecision(yaml_double_digits);
}

VerbatimTexts::VerbatimTexts(const YAML::Emitter& emitter) : emitter_(emitter), outer_(innermost_verbatim_texts) {
    // Becomes the innermost record for this thread; outer_ keeps the previous one for the
    // destructor to restore.
    innermost_verbatim_texts = this;
}

VerbatimTexts::~VerbatimTexts() { innermost_verbatim_texts = outer_; }

VerbatimTexts* VerbatimTexts::of(const YAML::Emitter& emitter) {
    // Searches from the innermost record outward, so when two records watch one emitter, the newer
    // one receives the texts.
    for (VerbatimTexts* texts = innermost_verbatim_texts; texts; texts = texts->outer_)
        if (&texts->emitter_ == &emitter) return texts;
    return nullptr;
}

std::string VerbatimTexts::text() const {
    const std::string_view emitted(emitter_.c_str(), emitter_.size());
    std::string result;
    size_t copied = 0;
    for (const auto& [end, bytes] : texts_) {
        // The copy stops before the placeholder byte at end - 1, inserts the quoted bytes, and
        // resumes just after it. Ends are noted in emit order, so copied only grows.
        result.append(emitted.substr(copied, end - 1 - copied));
        result += double_quoted_bytes(bytes);
        copied = end;
    }
    result.append(emitted.substr(copied));
    return result;
}
