/*
 * Turns a channel list and the sampling settings into the module's numbers: a sequence's length in
 * microseconds, the clamped frequency and its timer value, the configuration record, and for each
 * channel the word and mask that pick its sample out of a record slot. weno82_configuration and
 * weno82_frame_sources walk the list in the same order, so the k-th analog entry takes record
 * position k and slot word k. weno82_single_record_slot lays a single-reading reply out in the
 * same slot shape, so one set of frame sources reads both kinds of record.
 */
#include "devices/usb/weno82/weno82_sequence.h"

#include <algorithm>
#include <cmath>

namespace {

// Analog and counter samples keep all 16 bits of their word.
constexpr uint16_t whole_word = 0xFFFF;
constexpr uint16_t first_byte = 0x00FF; // the first digital-input byte, as received
constexpr double microseconds_per_second = 1e6;
// A rate handed back as clock / t may divide back to t - 1e-12: so close to a
// whole number of ticks it names that number.
constexpr double whole_tick_tolerance = 1e-9;

// A range past the last is read as the last range, so the delay lookup stays inside the array;
// with six ranges a param1 of 9 takes range 5.
unsigned range_of(const ChannelEntry& entry) { return std::min<unsigned>(entry.param1, kx1_range_count - 1); }

} // namespace

size_t weno82_analog_count(std::span<const ChannelEntry> list) {
    return static_cast<size_t>(std::count_if(list.begin(), list.end(), weno82_is_analog));
}

int weno82_sequence_us(std::span<const ChannelEntry> list, const Weno82Sampling& sampling) {
    // Example: two analog entries of a range with a 10 us delay and one counter give 3 * 25 + 2 *
    // 10 = 95 us.
    int total = 0;
    bool names_port = false;
    for (const ChannelEntry& entry : list) {
        total += weno82_conversion_us;
        if (weno82_is_analog(entry)) total += sampling.delays_us[range_of(entry)];
        names_port = names_port || weno82_is_port(entry);
    }
    // Records that carry the digital inputs cost one more 25 us slot, unless a port entry already
    // paid for it in the loop; the example above becomes 120 us.
    if (sampling.digital_inputs && !names_port) total += weno82_conversion_us;
    return total;
}

double weno82_clamp_frequency(double frequency, int sequence_us, double minimum) {
    // Example: a 100 us sequence allows at most 10000 Hz. The maximum is tested first, so if
    // minimum exceeds it the maximum wins.
    const double maximum = microseconds_per_second / sequence_us;
    if (frequency > maximum) return maximum;
    if (frequency < minimum) return minimum;
    return frequency;
}

uint16_t weno82_timer(double frequency, int sequence_us) {
    const double ticks_per_us = kx1_timer_clock_hz / microseconds_per_second;
    const double exact = kx1_timer_clock_hz / frequency;
    const double nearest = std::round(exact);
    // Within the relative tolerance the rate names a whole tick count; otherwise it rounds down,
    // e.g. 55.7 ticks become 55, a period no longer than asked.
    const double requested = std::abs(exact - nearest) <= whole_tick_tolerance * nearest ? nearest : std::floor(exact);
    // 2e6 / (1e6 / 28) is 55.99..., one tick short of the sequence.
    const double least = std::ceil(sequence_us * ticks_per_us);
    // Example: a 95 us sequence needs 190 ticks, so 20 kHz (exactly 100 ticks) is raised to 190.
    const double ticks = std::max(requested, least);
    // A very low frequency saturates at the largest timer instead of wrapping in the cast.
    return ticks > kx1_largest_timer ? kx1_largest_timer : static_cast<uint16_t>(ticks);
}

Kx1Configuration weno82_configuration(std::span<const ChannelEntry> list, const Weno82Sampling& sampling,
                                      const Kx1RecordLayout& layout) {
    Kx1Configuration record;
    std::copy(sampling.delays_us.begin(), sampling.delays_us.end(), record.delays.begin());
    // Parameter 14 sets it here; a port entry in the list sets it too further down.
    record.di_present = sampling.digital_inputs ? 1 : 0;
    size_t analog = 0;
    for (const ChannelEntry& entry : list) {
        if (weno82_is_analog(entry)) {
            // Analog entries past the layout's positions are counted but not stored, and count is
            // capped below.
            if (analog < layout.positions)
                record.channels[analog] = static_cast<uint8_t>(entry.param1 * 16 + entry.param0);
            ++analog;
        } else if (weno82_is_counter(entry)) {
            const zk_u32 k = channel_code::number_of(entry.param0);
            // A counter number past the module's counters is skipped, leaving that counter absent.
            if (k < kx1_counter_count) {
                record.counter_present[k] = 1;
                record.counter_setting[k] = static_cast<uint16_t>(entry.param1);
            }
        } else if (weno82_is_port(entry)) {
            record.di_present = 1;
        }
    }
    const size_t placed = std::min(analog, layout.positions);
    record.count = static_cast<uint8_t>(placed);
    // Unused positions are filled with their own index; count tells the module how many are real.
    for (size_t p = placed; p < layout.positions; ++p) record.channels[p] = static_cast<uint8_t>(p);
    // A timed run overwrites this with a timer from weno82_timer before encoding.
    record.timer = kx1_untimed_timer;
    return record;
}

std::vector<Weno82FrameSource> weno82_frame_sources(std::span<const ChannelEntry> list,
                                                    const Kx1RecordLayout& layout) {
    std::vector<Weno82FrameSource> sources;
    sources.reserve(list.size());
    uint16_t analog = 0;
    for (const ChannelEntry& entry : list) {
        if (weno82_is_analog(entry)) {
            // Analog words are handed out in list order, matching the positions
            // weno82_configuration gave them.
            sources.push_back({analog++, whole_word});
        } else if (weno82_is_counter(entry)) {
            const size_t k = channel_code::number_of(entry.param0);
            // Counter words follow the analog positions, at kx1_slot_counter0 plus the counter
            // number.
            sources.push_back({static_cast<uint16_t>(layout.positions + kx1_slot_counter0 + k), whole_word});
        } else {
            // Any entry neither analog nor counter reads only the first digital-input byte.
            sources.push_back({static_cast<uint16_t>(layout.positions + kx1_slot_di), first_byte});
        }
    }
    return sources;
}

void weno82_map_frames(const uint16_t* slots, size_t records, size_t slot_words,
                       std::span<const Weno82FrameSource> sources, zk_u32* frames) {
    // Frames come out record by record, so frames must hold records * sources.size() values.
    for (size_t r = 0; r < records; ++r, slots += slot_words)
        for (const Weno82FrameSource& source : sources) *frames++ = slots[source.word] & source.mask;
}

std::vector<uint16_t> weno82_single_record_slot(const uint8_t* record, const Kx1RecordLayout& layout) {
    // Value-initialised, so slot words the reply does not fill read as 0.
    std::vector<uint16_t> slot(layout.slot_words);
    for (size_t p = 0; p < layout.positions; ++p) slot[p] = kx1_word(record + 2 * p);
    const uint8_t* after = record + 2 * layout.positions;
    for (size_t k = 0; k < kx1_counter_count; ++k) slot[layout.positions + kx1_slot_counter0 + k] = kx1_word(after + 2 * k);
    // The digital inputs arrive as one byte, stored as the word's low byte, the same byte
    // first_byte keeps.
    slot[layout.positions + kx1_slot_di] = after[2 * kx1_counter_count];
    return slot;
}
