#pragma once
// What a WENO-82 channel list makes of the module: the time one sequence
// takes, the sampling limits, the configuration record, and where each
// channel's sample sits in a record.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/channel_codes.h"
#include "core/generic_device.h"
#include "devices/usb/weno82/kx1_packet.h"

// A counter's setting (param1) is 16 bits.
constexpr zk_u32 weno82_counter_setting_limit = 65536;

// One analog conversion, and what a counter or the digital inputs add to a sequence.
constexpr int weno82_conversion_us = 25;

inline bool weno82_is_analog(const ChannelEntry& entry) {
    return channel_code::kind_of(entry.param0) == channel_code::Kind::analog;
}
inline bool weno82_is_counter(const ChannelEntry& entry) {
    return channel_code::kind_of(entry.param0) == channel_code::Kind::counter;
}
inline bool weno82_is_port(const ChannelEntry& entry) {
    return channel_code::kind_of(entry.param0) == channel_code::Kind::port;
}

// How the module is to sample: the settling delay of each range and
// whether every record carries the digital inputs (parameter 14).
struct Weno82Sampling {
    std::array<uint8_t, kx1_range_count> delays_us{};
    bool digital_inputs = false;
};

size_t weno82_analog_count(std::span<const ChannelEntry> list);
// 25 us per entry, plus the delay of each analog entry's range, plus 25 us
// for digital inputs that the list does not name but every record carries.
int weno82_sequence_us(std::span<const ChannelEntry> list, const Weno82Sampling& sampling);
// Between minimum and one sequence per period.
double weno82_clamp_frequency(double frequency, int sequence_us, double minimum);
// Timer periods of the 2 MHz clock for frequency, never shorter than the
// sequence (a shorter period makes the module skip ticks and lose data),
// at most 0xFFFF. A rate of 2 MHz / t gives t again.
uint16_t weno82_timer(double frequency, int sequence_us);
// The record for the list (at most layout.positions analog entries); its
// timer is left untimed.
Kx1Configuration weno82_configuration(std::span<const ChannelEntry> list, const Weno82Sampling& sampling,
                                      const Kx1RecordLayout& layout);

// Where one channel's sample sits in a record slot.
struct Weno82FrameSource {
    uint16_t word;
    uint16_t mask;
};
// One source per entry, in list order: the k-th analog entry takes analog
// word k, counter k its counter word, a port the first digital-input byte.
std::vector<Weno82FrameSource> weno82_frame_sources(std::span<const ChannelEntry> list,
                                                    const Kx1RecordLayout& layout);
// Turns records of slot_words words into frames of sources.size() samples.
void weno82_map_frames(const uint16_t* slots, size_t records, size_t slot_words,
                       std::span<const Weno82FrameSource> sources, zk_u32* frames);
// A single record (reply of a single reading) as a slot.
std::vector<uint16_t> weno82_single_record_slot(const uint8_t* record, const Kx1RecordLayout& layout);
