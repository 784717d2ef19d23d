/*
 * Records each block a data request hands its callback: the static callback, given this recorder
 * as the user pointer, runs on_block outside the lock, appends the frame count and frames ×
 * channels samples under the mutex, then wakes waiters. Accessors copy under the same mutex, so
 * on_block may call them without deadlocking.
 */
#include "block_recorder.h"

void BlockRecorder::callback(zk_u32 id, void* user, zk_u32* samples, zk_u32 frames) {
    auto& recorder = *static_cast<BlockRecorder*>(user);
    if (recorder.on_block) recorder.on_block(frames);
    {
        std::lock_guard lock(recorder.mutex_);
        recorder.id_ = id;
        recorder.frames_.push_back(frames);
        // A block of 4 frames on 2 channels appends 8 samples.
        recorder.samples_.insert(recorder.samples_.end(), samples,
                                 samples + static_cast<size_t>(frames) * static_cast<size_t>(recorder.channels_));
    }
    recorder.arrived_.notify_all();
}

bool BlockRecorder::wait_for_blocks(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
}

size_t BlockRecorder::blocks() {
    std::lock_guard lock(mutex_);
    return frames_.size();
}

std::vector<zk_u32> BlockRecorder::frames_per_block() {
    std::lock_guard lock(mutex_);
    return frames_;
}

std::vector<zk_u32> BlockRecorder::samples() {
    std::lock_guard lock(mutex_);
    return samples_;
}

zk_u32 BlockRecorder::last_id() {
    std::lock_guard lock(mutex_);
    return id_;
}
