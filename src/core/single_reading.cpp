// The run's channel list and the single reading every family shares: which
// list a reading reads, in which states, and a run that ends under it.
#include "core/generic_device.h"

ChannelSnapshot GenericDevice::take_run_list() {
    ChannelSnapshot list = channel_list_.complete();
    check_channel_list(*list);
    std::lock_guard lock(run_list_mutex_);
    run_list_ = list;
    run_number_.fetch_add(1);
    return list;
}

const std::vector<ChannelEntry>& GenericDevice::run_channels() const {
    static const std::vector<ChannelEntry> none;
    // Set by a start before its thread exists and replaced only by the next
    // start, when no body of this device runs.
    return run_list_ ? *run_list_ : none;
}

GenericDevice::SingleReading GenericDevice::run_reading() const {
    std::lock_guard lock(run_list_mutex_);
    return {run_list_, acquisition_mode.load(), run_number_.load()};
}

bool GenericDevice::run_ended(const SingleReading& reading) const {
    return reading.mode != acquisition_idle &&
           (acquisition_mode.load() != reading.mode || run_number_.load() != reading.run);
}

GenericDevice::SingleReading GenericDevice::take_single_reading(SingleReadings rule) const {
    {
        std::lock_guard lock(run_list_mutex_);
        const zk_u32 mode = acquisition_mode.load();
        if (mode != acquisition_idle) {
            if (rule != SingleReadings::any_time && mode != acquisition_hardware_only) throw Error(100);
            return {run_list_, mode, run_number_.load()};
        }
    }
    if (rule == SingleReadings::hardware_only) {
        // Only a list this device programmed, as the card holds it.
        if (channel_list_.size() == 0) return {};
        throw Error(101);
    }
    ChannelSnapshot list = channel_list_.complete();
    check_channel_list(*list);
    return {std::move(list), acquisition_idle, 0};
}

void GenericDevice::single_acquisition(zk_u32* values, zk_u32 count) {
    const SingleReadings rule = single_readings();
    if (rule == SingleReadings::none) not_supported();
    const SingleReading reading = take_single_reading(rule);
    if (!reading.list) return;
    try {
        read_single(reading, values, count);
    } catch (...) {
        // What a cut-short reading failed on is the stop's doing.
        if (run_ended(reading)) throw Error(101);
        throw;
    }
    if (run_ended(reading)) throw Error(101);
}

void GenericDevice::read_single(const SingleReading&, zk_u32*, zk_u32) { not_supported(); }
