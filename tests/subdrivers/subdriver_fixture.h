#pragma once
// An in-process master (a library context over fake hardware) beside a
// directory of recording sub-drivers, one file per test family.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/library_context.h"
#include "core/devices_provider.h"
#include "recording.h"
#include "support/temporary_directory.h"

// The fake device under the test type names FAKE-1 to FAKE-8, one present
// device of each ("fake<n>").
class NamedFakes : public DevicesProvider {
public:
    NamedFakes();
    void scan() override;
    static constexpr int type_count = 8;
};

// A recording sub-driver opened by the test, the same instance the master
// gets when it loads the same file.
class RecordingHandle {
public:
    explicit RecordingHandle(const std::string& path);
    RecordingHandle(const RecordingHandle&) = delete;
    RecordingHandle& operator=(const RecordingHandle&) = delete;
    ~RecordingHandle();
    Recording& operator*() const { return *recording_; }
    Recording* operator->() const { return recording_; }

private:
    void* module_ = nullptr;
    Recording* recording_ = nullptr;
};

class SubdriverTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    LibraryContext& context() { return *library_context(); }
    // The recording sub-driver of a test family ("FAKE-1").
    Recording& recording(const std::string& family);
    // The log's texts (timestamps cut off) from line number from on; by
    // default the lines this test added.
    std::vector<std::string> log_texts(size_t from) const;
    std::vector<std::string> log_texts() const { return log_texts(log_lines_before); }
    // How many of this test's log lines begin with prefix.
    size_t log_lines_with(const std::string& prefix) const;
    static std::string subdriver_path(const std::string& family);
    // The sub-driver in the working directory, not beside the master.
    static std::string planted_subdriver();

    TemporaryDirectory directory; // the configuration
    std::string previous_directory;
    size_t log_lines_before = 0;
    NamedFakes hardware;
    std::vector<std::unique_ptr<RecordingHandle>> recordings;
    std::vector<std::string> recording_families;
};
