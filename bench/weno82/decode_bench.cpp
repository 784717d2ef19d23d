// Decoding the WENO-82 record stream: read_continuous_8 / _16 and the mapping
// of records to frames, fed from memory. A list of e entries takes at least
// 25e us per record of 2e bytes, so no module streams more than 80 000 B/s;
// the decoder must manage ten times that.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "devices/usb/weno82/kx1_protocol.h"
#include "devices/usb/weno82/weno82_sequence.h"
#include "verdicts.h"

namespace {

// Target byte rate for the decoder. The measured rate is judged against it and also reported as
// the ratio x_target.
constexpr double target_bytes_per_second = 800000;
// Records requested on each iteration. This sizes the slots and frames buffers below.
constexpr size_t records_per_read = 1000;

// Answers the configuration read-back, then never runs dry of records.
class EndlessStream : public IOInterface {
public:
    // The pattern is 4096 whole records long, so when at_ wraps back to 0 the next read still
    // starts on a record boundary. Bytes run through i * 7 truncated to 8 bits, so values vary
    // rather than repeating one byte.
    EndlessStream(std::vector<uint8_t> read_back, size_t record_size) : read_back_(std::move(read_back)) {
        pattern_.resize(record_size * 4096);
        for (size_t i = 0; i < pattern_.size(); ++i) pattern_[i] = static_cast<uint8_t>(i * 7);
    }
    void open(const UsbInterface&) override {}
    void close(const UsbInterface&) override {}
    void purge(const UsbInterface&) override {}
    size_t write(const UsbInterface&, const uint8_t* buffer, size_t count) override {
        // Only a write whose first byte is kx1_read_config arms the reply. Every write reports all
        // count bytes as written.
        if (count > 0 && buffer[0] == kx1_read_config) pending_ = read_back_;
        return count;
    }
    uint32_t bytes_available(const UsbInterface&) override {
        // With no reply pending it reports 1 MiB (1 << 20) ready, so a reader never waits for
        // data.
        return pending_.empty() ? 1u << 20 : static_cast<uint32_t>(pending_.size());
    }
    size_t read(const UsbInterface&, uint8_t* buffer, size_t count) override {
        // A pending reply is served first, possibly over several reads, and erased from the front
        // as it goes.
        if (!pending_.empty()) {
            const size_t n = std::min(count, pending_.size());
            std::memcpy(buffer, pending_.data(), n);
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
            return n;
        }
        // Fills count bytes from the pattern, wrapping at its end. With 2-byte records the pattern
        // is 8192 bytes, so a 10000-byte read copies 8192 then 1808 bytes and leaves at_ at 1808.
        for (size_t done = 0; done < count;) {
            const size_t n = std::min(count - done, pattern_.size() - at_);
            std::memcpy(buffer + done, pattern_.data() + at_, n);
            done += n;
            at_ = (at_ + n) % pattern_.size();
        }
        return count;
    }

private:
    // The reply kept for every configuration read, and the part of it not yet read.
    std::vector<uint8_t> read_back_;
    std::vector<uint8_t> pending_;
    // The record bytes served endlessly, and the read position in them.
    std::vector<uint8_t> pattern_;
    size_t at_ = 0;
};

// Frames the record as kx1_request does, then sets the first byte to kx1_read_config, which makes
// it the stream's reply to a configuration read.
std::vector<uint8_t> reply_of(const std::vector<uint8_t>& record) {
    std::vector<uint8_t> reply = kx1_request(kx1_read_config, record);
    reply[0] = kx1_read_config;
    return reply;
}

// list: analog entries, then both counters and the port when counters_and_port.
void decode(benchmark::State& state, bool eight, size_t analog, bool counters_and_port) {
    const Kx1RecordLayout& layout = eight ? kx1_layout_8 : kx1_layout_16;
    std::vector<ChannelEntry> list;
    // Analog entries get channel numbers 0 to analog - 1; 256, 257 and 512 are appended for the
    // counters and the port.
    for (zk_u32 i = 0; i < analog; ++i) list.push_back({i, 0});
    if (counters_and_port) list.insert(list.end(), {{256, 0}, {257, 0}, {512, 0}});
    const Kx1Configuration record = weno82_configuration(list, Weno82Sampling{{0, 0, 0, 0, 3, 8}, false}, layout);
    const std::vector<uint8_t> bytes = kx1_encode(record, layout);
    // Must describe the same list as above. Its record_size sizes the pattern and turns counted
    // records into bytes.
    const Kx1StreamShape shape{analog, {counters_and_port, counters_and_port}, counters_and_port};

    EndlessStream io(reply_of(bytes), shape.record_size());
    Kx1Protocol protocol(&io, UsbInterface{}, eight);
    protocol.write_config(bytes);
    protocol.start();

    const std::vector<Weno82FrameSource> sources = weno82_frame_sources(list, layout);
    std::vector<uint16_t> slots(records_per_read * layout.slot_words);
    std::vector<zk_u32> frames(records_per_read * sources.size());
    int64_t records = 0;
    // The benchmark's own clock spans the whole loop, and the judged rate comes from this clock.
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // A read may return fewer records than requested. Only those n are mapped and counted.
        const size_t n = (eight ? protocol.read_continuous_8(records_per_read, slots.data())
                                : protocol.read_continuous_16(records_per_read, slots.data()))
                             .records;
        weno82_map_frames(slots.data(), n, layout.slot_words, sources, frames.data());
        benchmark::DoNotOptimize(frames.data());
        records += static_cast<int64_t>(n);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Bytes are records times record size. For 22-byte records, 1 000 000 records in 1 s gives 22
    // 000 000 B/s, 22 MB/s and x_target 27.5.
    const int64_t processed = records * static_cast<int64_t>(shape.record_size());
    // With no elapsed time the rate is 0, which fails the at_least verdict.
    const double rate = seconds > 0 ? static_cast<double>(processed) / seconds : 0;
    state.SetBytesProcessed(processed);
    state.counters["record_bytes"] = static_cast<double>(shape.record_size());
    state.counters["MB/s"] = rate / 1e6;
    state.counters["x_target"] = rate / target_bytes_per_second;
    zk_bench::judge(state, "rate", rate, zk_bench::Goal::at_least, target_bytes_per_second, "B/s");
}

// One 8-bit analog entry and no counters.
void records_of_2_bytes(benchmark::State& state) { decode(state, true, 1, false); }
// Eight 8-bit analog entries plus both counters and the port.
void records_of_22_bytes(benchmark::State& state) { decode(state, true, 8, true); }
// Sixteen 16-bit analog entries plus both counters and the port.
void widest_16_input_records(benchmark::State& state) { decode(state, false, 16, true); }

} // namespace

BENCHMARK(records_of_2_bytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(records_of_22_bytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(widest_16_input_records)->Unit(benchmark::kMicrosecond);
