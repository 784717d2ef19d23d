#pragma once
// Seam accesses that break the rules: fatal by default, else counted.
#include <cstdint>
#include <mutex>
#include <string>

namespace sim {

class Violations {
public:
    // Aborts the process with message when abort is set; else counts it and
    // keeps the first message.
    void report(const std::string& message, bool abort);
    uint32_t count(std::string* first) const;
    void reset();

private:
    mutable std::mutex mutex_;
    uint32_t count_ = 0;
    std::string first_;
};

} // namespace sim
