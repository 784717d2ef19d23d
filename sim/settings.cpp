/*
 * Checks and stores the named settings of the virtual hardware. Every name goes through
 * setting_rows via kind_of, which refuses unknown names, so set, get and parse reject the same
 * names. check then tests a value against the range of its kind before set stores it, and parse
 * turns fixture text into the double that set expects. The stored values are atomics, read with
 * relaxed order by the accessors.
 */
#include "settings.h"

#include <cmath>
#include <cstdlib>

#include "numbers.h"
#include "refusal.h"
#include "zorek_sim/control.h"

namespace sim {

namespace {

// The kind picks the range check applies and the text form parse accepts.
enum class Kind { scale, version, word, flag };

// A D2XX time-out of 2^32 ms scaled by this still fits the clock's nanoseconds.
constexpr double largest_timeout_scale = 1000;

struct SettingRow {
    const char* name;
    Kind kind;
};

constexpr SettingRow setting_rows[] = {
    {"timeout_scale", Kind::scale},      {"ox9162_version", Kind::version}, {"ox952_version", Kind::version},
    {"d2xx_version", Kind::word},        {"abort_on_violation", Kind::flag}, {"logging", Kind::flag},
};

Kind kind_of(std::string_view name) {
    for (const SettingRow& row : setting_rows)
        if (name == row.name) return row.kind;
    refuse(ZK_SIM_REFUSED, "unknown setting '%.*s'", static_cast<int>(name.size()), name.data());
}

void check(std::string_view name, double value) {
    // NaN and infinities are never whole, so they fail the version and word checks; 2.5 is not
    // whole either.
    const bool whole = std::isfinite(value) && value == std::floor(value);
    switch (kind_of(name)) {
    case Kind::scale:
        // The isfinite test is needed because NaN compares false with everything and would
        // otherwise pass both range tests.
        if (!std::isfinite(value) || value <= 0 || value > largest_timeout_scale)
            refuse(ZK_SIM_REFUSED, "timeout_scale must be finite and positive, at most %g, not %g",
                   largest_timeout_scale, value);
        return;
    case Kind::version:
        // The upper bound is INT_MAX, so the static_cast<int> in set always gets a value int can
        // hold.
        if (!whole || value < 0 || value > 2147483647.0)
            refuse(ZK_SIM_REFUSED, "%.*s must be a whole number from 0 to 2147483647, not %g",
                   static_cast<int>(name.size()), name.data(), value);
        return;
    case Kind::word:
        if (!whole || value < 0 || value > 4294967295.0)
            refuse(ZK_SIM_REFUSED, "d2xx_version must be a 32-bit number, not %g", value);
        return;
    case Kind::flag:
        // NaN differs from both 0 and 1, so it is refused here.
        if (value != 0 && value != 1)
            refuse(ZK_SIM_REFUSED, "%.*s must be 0 or 1, not %g", static_cast<int>(name.size()), name.data(),
                   value);
        return;
    }
}

} // namespace

void Settings::restore_defaults() {
    timeout_scale_ = 1.0;
    ox9162_version_ = 100;
    ox952_version_ = 100;
    d2xx_version_ = 0x00020B00;
    abort_on_violation_ = true;
    logging_ = true;
}

void Settings::set(std::string_view name, double value) {
    // check refuses unknown names first, so the final else of the chain only ever sees "logging".
    check(name, value);
    if (name == "timeout_scale") timeout_scale_ = value;
    else if (name == "ox9162_version") ox9162_version_ = static_cast<int>(value);
    else if (name == "ox952_version") ox952_version_ = static_cast<int>(value);
    else if (name == "d2xx_version") d2xx_version_ = static_cast<uint32_t>(value);
    else if (name == "abort_on_violation") abort_on_violation_ = value != 0;
    else logging_ = value != 0;
}

double Settings::get(std::string_view name) const {
    // Called only so an unknown name is refused; the kind itself is not used.
    kind_of(name);
    if (name == "timeout_scale") return timeout_scale();
    if (name == "ox9162_version") return ox9162_version();
    if (name == "ox952_version") return ox952_version();
    if (name == "d2xx_version") return d2xx_version();
    if (name == "abort_on_violation") return abort_on_violation();
    // The flags come back as 1 or 0.
    return logging();
}

double Settings::parse(std::string_view name, const std::string& text) {
    switch (kind_of(name)) {
    case Kind::flag:
        if (text == "true") return 1;
        if (text == "false") return 0;
        // refuse never returns, so the flag case cannot fall through into the number cases.
        refuse(ZK_SIM_REFUSED, "%.*s must be true or false, not '%s'", static_cast<int>(name.size()),
               name.data(), text.c_str());
    case Kind::version:
    case Kind::word:
        // Both kinds are parsed with the 32-bit limit, so a version text up to 0xFFFFFFFF passes
        // here; the narrower version range is enforced only by check when the value is set.
        return static_cast<double>(parse_number(text, 0xFFFFFFFFu, std::string(name).c_str()));
    case Kind::scale:
        return parse_real(text, "timeout_scale");
    }
    // Reached only if Kind gains a value the switch does not list.
    return 0;
}

} // namespace sim
