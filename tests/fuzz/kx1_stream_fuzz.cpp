// A WENO-82 module that answers anything: the KX1 protocol on replies and
// record streams made of the input, and the record-to-frame mapping of a
// channel list the module accepts. A bad reply is Error 900, never a read or
// write outside a buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "core/error.h"
#include "devices/usb/io_interface.h"
#include "devices/usb/weno82/kx1_protocol.h"
#include "devices/usb/weno82/weno82_sequence.h"
#include "fuzz_support.h"

namespace {

constexpr int kx1_error = 900;
constexpr size_t most_reply_bytes = 80;   // the longest reply is 5 + 2 * 37
constexpr size_t most_stream_bytes = 512; // per look at the receive queue
constexpr int most_operations = 24;
constexpr size_t most_entries = 20;
constexpr size_t most_records = 8;        // per continuous read
constexpr double lowest_rate_hz = 1.0;
constexpr double highest_rate_hz = 1e6;

bool has_reply(uint8_t command) {
    switch (command) {
    case kx1_read_identity:
    case kx1_read_status:
    case kx1_read_config:
    case kx1_read_record:
        return true;
    default:
        return false;
    }
}

// Replies to every request with bytes of the input: the command echoed or
// not, a payload of any length; the configuration read back is, when the
// input says so, the record last uploaded.
class ScriptedModule : public IOInterface {
public:
    explicit ScriptedModule(FuzzedDataProvider& input) : input_(input) {}

    void open(const UsbInterface&) override {}
    void close(const UsbInterface&) override {}

    size_t write(const UsbInterface&, const uint8_t* buffer, size_t count) override {
        if (count == 0) return 0;
        const uint8_t command = buffer[0];
        if (command == kx1_write_config && count > kx1_header_size)
            uploaded_payload_.assign(buffer + kx1_header_size, buffer + count);
        if (!has_reply(command)) return count;
        pending_.push_back(input_.ConsumeBool() ? command : input_.ConsumeIntegral<uint8_t>());
        for (size_t i = 1; i < kx1_header_size; ++i) pending_.push_back(input_.ConsumeIntegral<uint8_t>());
        if (command == kx1_read_config && input_.ConsumeBool()) {
            pending_.insert(pending_.end(), uploaded_payload_.begin(), uploaded_payload_.end());
        } else {
            const auto payload = input_.ConsumeBytes<uint8_t>(input_.ConsumeIntegralInRange<size_t>(0, most_reply_bytes));
            pending_.insert(pending_.end(), payload.begin(), payload.end());
        }
        return count;
    }

    size_t read(const UsbInterface&, uint8_t* buffer, size_t count) override {
        size_t n = 0;
        for (; n < count && !pending_.empty(); ++n) {
            buffer[n] = pending_.front();
            pending_.pop_front();
        }
        return n;
    }

    uint32_t bytes_available(const UsbInterface&) override {
        // Records arrive while nobody looks.
        const auto stream = input_.ConsumeBytes<uint8_t>(input_.ConsumeIntegralInRange<size_t>(0, most_stream_bytes));
        pending_.insert(pending_.end(), stream.begin(), stream.end());
        return static_cast<uint32_t>(pending_.size());
    }

    void purge(const UsbInterface&) override { pending_.clear(); }

private:
    FuzzedDataProvider& input_;
    std::deque<uint8_t> pending_;
    std::vector<uint8_t> uploaded_payload_;
};

// A list the module's entry checks let through: analog inputs of the
// record's positions with ranges 0-5, counters 0 and 1, the digital inputs.
std::vector<ChannelEntry> channel_list(FuzzedDataProvider& input, const Kx1RecordLayout& layout) {
    std::vector<ChannelEntry> list(input.ConsumeIntegralInRange<size_t>(0, most_entries));
    for (ChannelEntry& entry : list) {
        switch (input.ConsumeIntegralInRange(0, 2)) {
        case 0:
            entry = {channel_code::first_analog + input.ConsumeIntegralInRange<zk_u32>(0, zk_u32(layout.positions) - 1),
                     input.ConsumeIntegralInRange<zk_u32>(0, kx1_range_count - 1)};
            break;
        case 1:
            entry = {channel_code::first_counter + input.ConsumeIntegralInRange<zk_u32>(0, kx1_counter_count - 1),
                     input.ConsumeIntegralInRange<zk_u32>(0, weno82_counter_setting_limit - 1)};
            break;
        default:
            entry = {channel_code::first_port, 0};
            break;
        }
    }
    return list;
}

// Records read into slots, mapped into frames of exactly the list's width.
void map_records(Kx1Protocol& protocol, const std::vector<ChannelEntry>& list, const Kx1RecordLayout& layout,
                 size_t records, bool wait) {
    std::vector<uint16_t> slots(most_records * layout.slot_words);
    Kx1StreamRead read;
    if (wait) read = protocol.await_continuous(slots.data());
    else if (layout.positions == kx1_layout_8.positions) read = protocol.read_continuous_8(records, slots.data());
    else read = protocol.read_continuous_16(records, slots.data());
    const size_t got = read.records;
    fuzz::require(got <= records, "more records than asked for");
    const std::vector<Weno82FrameSource> sources = weno82_frame_sources(list, layout);
    for (const Weno82FrameSource& source : sources)
        fuzz::require(source.word < layout.slot_words, "a frame source outside the record slot");
    std::vector<zk_u32> frames(got * sources.size());
    weno82_map_frames(slots.data(), got, layout.slot_words, sources, frames.data());
}

void operate(Kx1Protocol& protocol, FuzzedDataProvider& input, const std::vector<ChannelEntry>& list,
             const Kx1RecordLayout& layout) {
    switch (input.ConsumeIntegralInRange(0, 8)) {
    case 0:
        protocol.start();
        break;
    case 1:
        map_records(protocol, list, layout, input.ConsumeIntegralInRange<size_t>(0, most_records), false);
        break;
    case 2:
        map_records(protocol, list, layout, 1, true);
        break;
    case 3:
        (void)protocol.read_4();
        break;
    case 4:
        (void)protocol.read_identity();
        break;
    case 5: {
        const Kx1Record8 record = protocol.read_record_8();
        (void)weno82_single_record_slot(record.data(), kx1_layout_8);
        break;
    }
    case 6: {
        const Kx1Record16 record = protocol.read_record_16();
        (void)weno82_single_record_slot(record.data(), kx1_layout_16);
        break;
    }
    case 7:
        protocol.finish_acquisition(input.ConsumeBool());
        break;
    default:
        protocol.stop();
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::send_the_log_nowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const bool eight = input.ConsumeBool();
    const Kx1RecordLayout& layout = eight ? kx1_layout_8 : kx1_layout_16;
    ScriptedModule module(input);
    Kx1Protocol protocol(&module, UsbInterface{}, eight);

    const std::vector<ChannelEntry> list = channel_list(input, layout);
    Weno82Sampling sampling;
    for (uint8_t& delay : sampling.delays_us) delay = input.ConsumeIntegral<uint8_t>();
    sampling.digital_inputs = input.ConsumeBool();
    if (weno82_analog_count(list) > layout.positions) return 0; // the device refuses such a list (Error 109)
    Kx1Configuration record = weno82_configuration(list, sampling, layout);
    const int sequence_us = weno82_sequence_us(list, sampling);
    if (sequence_us > 0) {
        // The engine clamps a rate before the module's timer is derived from it.
        const double asked = input.ConsumeFloatingPointInRange<double>(lowest_rate_hz, highest_rate_hz);
        record.timer = weno82_timer(weno82_clamp_frequency(asked, sequence_us, lowest_rate_hz), sequence_us);
    }
    protocol.write_config(kx1_encode(record, layout));

    for (int i = 0; i < most_operations && input.remaining_bytes() > 0; ++i) {
        try {
            operate(protocol, input, list, layout);
        } catch (const Error& e) {
            fuzz::require(e.code() == kx1_error, "a bad reply gave another error than 900");
        }
    }
    return 0;
}
