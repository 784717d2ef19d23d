/*
 * Prepares each sub-driver test. SetUp writes a per-user configuration of eight devices, FAKE-1 to
 * FAKE-8, each with a number-word alias. It opens the recording libraries ahead of the master so
 * the test reads the same instances the master later loads, then installs a library context
 * pointing at the recording directory. All tests in the process share one temporary working
 * directory, which holds the log and a library that must never be loaded. The log helpers read
 * that file back with its date and time removed, and TearDown removes the context before unloading
 * the recordings.
 */
#include "subdriver_fixture.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/configuration.h"
#include "core/configuration_storage.h"
#include "support/fake_device.h"

namespace {

// Index i names FAKE-(i+1); the fixture's families and handle bases depend on this order.
const char* const type_names[NamedFakes::type_count] = {"FAKE-1", "FAKE-2", "FAKE-3", "FAKE-4",
                                                        "FAKE-5", "FAKE-6", "FAKE-7", "FAKE-8"};

class NamedFake : public FakeDevice {
public:
    explicit NamedFake(const char* name) : name_(name) {}
    // The clone keeps the same name pointer, which stays valid because every name is a static
    // string literal.
    std::unique_ptr<GenericDevice> clone() const override { return std::make_unique<NamedFake>(*this); }
    const char* type_name() const override { return name_; }

private:
    const char* name_;
};

// The log is opened once per process where the first line is written, so every
// test of this program works in the same directory.
const std::string& working_directory() {
    // These statics live for the whole process, matching a log that is opened only once.
    static TemporaryDirectory directory;
    // copy_file throws if the target already exists by default, so the copy must run only once per
    // process.
    static const bool prepared = [] {
        std::filesystem::copy_file(ZK_PLANTED_SUBDRIVER, directory.path() + "/libzorek_lyn36_FAKE-8.so");
        return true;
    }();
    (void)prepared;
    return directory.path();
}

template <int index>
std::unique_ptr<GenericDevice> make_named() {
    return std::make_unique<NamedFake>(type_names[index]);
}

// The fold expression pushes make_named<0> through make_named<7> in index order.
template <int... index>
void add_factories(std::deque<DeviceFactory>& factories, std::integer_sequence<int, index...>) {
    (factories.push_back(make_named<index>), ...);
}

} // namespace

NamedFakes::NamedFakes() { add_factories(factories, std::make_integer_sequence<int, type_count>()); }

void NamedFakes::scan() {
    for (int i = 0; i < type_count; ++i) {
        auto found = std::make_unique<NamedFake>(type_names[i]);
        const std::string n = std::to_string(i + 1);
        // These identities match what SetUp writes ("fake1", "fake:1", serial "1"), so each
        // configured alias finds its scanned device.
        found->set_identity("fake" + n, "fake:" + n, n);
        found_devices.push_back(std::move(found));
    }
}

RecordingHandle::RecordingHandle(const std::string& path) {
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A failed load throws, which fails SetUp before any test body runs.
    if (!module_) throw std::runtime_error(dlerror());
    auto access = reinterpret_cast<RecordingAccess>(dlsym(module_, "zk_recording"));
    if (!access) throw std::runtime_error("zk_recording missing in " + path);
    recording_ = access();
}

RecordingHandle::~RecordingHandle() {
    if (module_) dlclose(module_);
}

std::string SubdriverTest::subdriver_path(const std::string& family) {
    return std::string(ZK_RECORDING_DIRECTORY) + "/libzorek_lyn36_" + family + ".so";
}

void SubdriverTest::SetUp() {
    const std::string root = directory.path();
    // Both configuration scopes point inside this test's temporary directory, so the per-user save
    // below lands there.
    setenv("ZOREK_LYN36_USER_DIR", (root + "/user").c_str(), 1);
    setenv("ZOREK_LYN36_SYSTEM_DIR", (root + "/system").c_str(), 1);
    previous_directory = std::filesystem::current_path().string();
    // The working directory holds a sub-driver of its own: never loaded.
    std::filesystem::current_path(working_directory());
    // This counts the lines earlier tests already wrote to the shared log.
    log_lines_before = log_texts(0).size();

    // Every alias is named for its type's number: "one" for FAKE-1 ...
    const char* const aliases[NamedFakes::type_count] = {"one", "two", "three", "four",
                                                         "five", "six", "seven", "eight"};
    ConfigurationStorage storage;
    Configuration document(&storage);
    document.use_local_scope = true;
    for (int i = 0; i < NamedFakes::type_count; ++i) {
        auto device = std::make_unique<ConfiguredDevice>();
        const std::string n = std::to_string(i + 1);
        device->device_type = "FAKE-" + n;
        device->unique_identifier = "fake" + n;
        device->readable_unique_identifier = "fake:" + n;
        device->serial_number = n;
        // operator[] inserts the alias with a default value.
        device->aliases[aliases[i]];
        document.devices.push_back(std::move(device));
    }
    document.save(per_user_scope);

    // The recording families, opened first so that the test reads the very
    // instances the master loads.
    for (const char* family : {"FAKE-1", "FAKE-4", "FAKE-5", "FAKE-6", "FAKE-7"}) {
        recording_families.push_back(family);
        recordings.push_back(std::make_unique<RecordingHandle>(subdriver_path(family)));
    }

    auto context = std::make_unique<LibraryContext>(std::vector<DevicesProvider*>{&hardware});
    context->library_directory = ZK_RECORDING_DIRECTORY;
    install_library_context(std::move(context));
}

void SubdriverTest::TearDown() {
    // The context goes first, while the recordings are still loaded. Each handle's dlclose then
    // drops the fixture's reference.
    remove_library_context();
    recordings.clear();
    std::filesystem::current_path(previous_directory);
}

std::string SubdriverTest::planted_subdriver() { return working_directory() + "/libzorek_lyn36_FAKE-8.so"; }

Recording& SubdriverTest::recording(const std::string& family) {
    for (size_t i = 0; i < recording_families.size(); ++i)
        if (recording_families[i] == family) return **recordings[i];
    // Families without a recording (FAKE-2, FAKE-3, FAKE-8) throw here.
    throw std::runtime_error("no recording for " + family);
}

std::vector<std::string> SubdriverTest::log_texts(size_t from) const {
    std::vector<std::string> texts;
    std::ifstream log(working_directory() + "/ZOREK_LYN36.log");
    // "<date> <time> <text>": the text starts after the second blank.
    size_t number = 0;
    for (std::string line; std::getline(log, line); ++number) {
        if (number < from) continue;
        const auto first = line.find(' ');
        const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
        // For "D T loading subdrv FAKE-1" this keeps "loading subdrv FAKE-1". A line with fewer
        // than two blanks is kept whole, and the first `from` lines are skipped.
        texts.push_back(second == std::string::npos ? line : line.substr(second + 1));
    }
    return texts;
}

size_t SubdriverTest::log_lines_with(const std::string& prefix) const {
    size_t count = 0;
    for (const std::string& text : log_texts()) count += text.starts_with(prefix);
    return count;
}
