// Exports on a library context of this process, served by scripted fake
// devices: the buffer status of an acquiring device, and the alias count of a
// large configuration that every call reads and decodes again.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "api/library_context.h"
#include "core/configuration.h"
#include "core/configuration_storage.h"
#include "core/devices_provider.h"
#include "support/fake_device.h"
#include "support/scratch_environment.h"
#include "verdicts.h"
#include "zorek_lyn36.h"

namespace {

// Offers the FAKE type, and finds one fake device per identity it is given.
class FakeDevicesProvider : public DevicesProvider {
public:
    FakeDevicesProvider() {
        factories = {[]() -> std::unique_ptr<GenericDevice> { return std::make_unique<FakeDevice>(); }};
    }

    void scan() override {
        for (const std::string& identity : identities) {
            auto device = std::make_unique<FakeDevice>();
            device->set_identity(identity, identity, "SN-" + identity);
            device->script = script;
            found_devices.push_back(std::move(device));
        }
    }

    std::vector<std::string> identities;
    FakeScript script;
};

std::string identity_of(int device) {
    char text[16];
    std::snprintf(text, sizeof text, "FAKE-%03d", device);
    return text;
}

std::string alias_of(int device, int alias) { return identity_of(device) + "-" + std::to_string(alias); }

// Writes devices FAKE devices of aliases aliases each into the per-user scope,
// through the library's own configuration writer; with parameters, each alias
// holds four values (three numbers and a text).
void write_configuration(int devices, int aliases, bool parameters = false) {
    ConfigurationStorage storage;
    Configuration document(&storage);
    document.use_local_scope = true;
    for (int d = 0; d < devices; ++d) {
        auto device = std::make_unique<ConfiguredDevice>();
        device->device_type = "FAKE";
        device->unique_identifier = identity_of(d);
        device->readable_unique_identifier = identity_of(d);
        device->serial_number = "SN-" + identity_of(d);
        for (int a = 0; a < aliases; ++a) {
            ParameterMap& values = device->aliases[alias_of(d, a)];
            if (!parameters) continue;
            values.entry(1) = {1, 10.0, "", parameter_has_number};
            values.entry(2) = {2, 0.5, "", parameter_has_number};
            values.entry(3) = {3, 0.0, "channel " + std::to_string(a), parameter_has_text};
            values.entry(280) = {280, 0.0, "", parameter_has_number};
        }
        document.devices.push_back(std::move(device));
    }
    document.save(per_user_scope);
}

// The context the exports use, for the length of one benchmark run.
class InstalledContext {
public:
    explicit InstalledContext(FakeDevicesProvider& provider) {
        install_library_context(std::make_unique<LibraryContext>(std::vector<DevicesProvider*>{&provider}));
    }
    ~InstalledContext() { remove_library_context(); }
    InstalledContext(const InstalledContext&) = delete;
    InstalledContext& operator=(const InstalledContext&) = delete;
};

// An open device in timed acquisition whose buffer holds samples and stops
// growing: the body pushes one chunk, then waits.
void buffer_status_of_an_acquiring_device(benchmark::State& state) {
    ScratchEnvironment environment;
    if (!environment.ready()) return state.SkipWithError("no scratch directory");
    FakeDevicesProvider provider;
    provider.identities = {identity_of(0)};
    provider.script.chunks = {1024};
    provider.script.block_until_released = true;
    write_configuration(1, 1);
    InstalledContext context(provider);

    unsigned int handle = 0;
    double frequency = 1000.0;
    double period = 0.0;
    if (Zk_Init_Driver(&handle, alias_of(0, 0).c_str()) != 0 ||
        Zk_Config_Acquisition(handle, 0, 0, 0, 1) != 0 || Zk_Config_Timing_Acquisition(handle, &frequency, &period) != 0 ||
        Zk_Start_Acquisition(handle, 2) != 0) {
        state.SkipWithError("cannot start an acquisition on the fake device");
        return;
    }
    auto* device = dynamic_cast<FakeDevice*>(library_context()->library.find_entry(handle).instance.get());
    if (!device || !device->wait_for_generated(1024, std::chrono::seconds(10))) {
        state.SkipWithError("the fake device pushed nothing");
        return;
    }

    int count = 0;
    int result = 0;
    for (auto _ : state) {
        result |= Zk_Get_Buffer_Status(handle, &count);
        benchmark::DoNotOptimize(count);
    }
    if (result != 0 || count <= 0) state.SkipWithError("Zk_Get_Buffer_Status failed");
    state.counters["samples"] = count;
    zk_bench::judge_median_time(state, 100, benchmark::kNanosecond);
    Zk_Stop_Acquisition(handle);
    Zk_Close_Driver(handle);
}
BENCHMARK(buffer_status_of_an_acquiring_device)->Repetitions(10)->DisplayAggregatesOnly(true);

// Argument 0: bare aliases; 1: four parameters in each alias.
void number_of_devices_rereads_the_configuration(benchmark::State& state) {
    constexpr int devices = 100;
    constexpr int aliases = 3;
    ScratchEnvironment environment;
    if (!environment.ready()) return state.SkipWithError("no scratch directory");
    FakeDevicesProvider provider;
    write_configuration(devices, aliases, state.range(0) != 0);
    InstalledContext context(provider);

    unsigned int count = 0;
    int result = 0;
    for (auto _ : state) result |= Zk_Get_Number_Of_Devices(&count);
    if (result != 0 || count != devices * aliases)
        state.SkipWithError("Zk_Get_Number_Of_Devices did not count every alias");
    state.counters["aliases"] = count;
    zk_bench::judge_median_time(state, 2, benchmark::kMillisecond);
    state.counters["document_bytes"] = static_cast<double>(ConfigurationStorage().read(per_user_scope).value_or("").size());
}
BENCHMARK(number_of_devices_rereads_the_configuration)
    ->ArgName("with_parameters")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->DisplayAggregatesOnly(true);

} // namespace
