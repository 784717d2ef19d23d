#pragma once
// Collects the blocks a data request hands to its callback.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "zorek_lyn36.h"

class BlockRecorder {
public:
    // The callback to pass with this recorder as the user pointer.
    static void callback(zk_u32 id, void* user, zk_u32* samples, zk_u32 frames);

    explicit BlockRecorder(int channels) : channels_(channels) {}

    // Runs inside every callback, before the block is recorded.
    std::function<void(zk_u32 frames)> on_block;

    // Waits until count callbacks have arrived; false on timeout.
    bool wait_for_blocks(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30));

    size_t blocks();
    std::vector<zk_u32> frames_per_block();
    std::vector<zk_u32> samples();
    zk_u32 last_id();

private:
    int channels_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<zk_u32> frames_;
    std::vector<zk_u32> samples_;
    zk_u32 id_ = 0;
};
