// The virtual hardware's fixture reader on any text, as a whole fixture, a
// card entry and a module entry, with the settings it names and the models it
// asks for made from their options. A refusal is a FixtureError or a Refusal
// with a reason; every number a model takes is checked before it is converted.
// The models are made here, not installed: the virtual hardware keeps every
// record it ever installed, which millions of runs would fill memory with.
#include <cstdint>
#include <string>

#include "devices.h"
#include "fixture.h"
#include "fuzz_support.h"
#include "model_catalog.h"
#include "refusal.h"
#include "settings.h"

namespace {

void make_card(const sim::CardSpec& wanted) {
    const sim::CardModelEntry* entry =
        wanted.model.empty() ? &sim::card_model_for_device(wanted.device_id) : sim::find_card_model(wanted.model);
    if (!entry) return;
    const sim::BridgeInfo& info = sim::bridge_info(wanted.bridge);
    const sim::CardSetup setup{wanted.bridge, wanted.device_id, info.window_count,
                               {info.window_size[0], info.window_size[1]}, wanted.options};
    fuzz::require(entry->create(setup) != nullptr, "a card model made nothing");
}

void make_module(const sim::ModuleSpec& wanted) {
    const sim::ModuleModelEntry* entry = wanted.model.empty()
                                            ? &sim::module_model_for_ids(wanted.vid.value_or(0), wanted.pid.value_or(0))
                                            : sim::find_module_model(wanted.model);
    if (!entry) return;
    const sim::ModuleSetup setup{static_cast<unsigned>(wanted.interfaces.size()), wanted.options};
    fuzz::require(entry->create(setup) != nullptr, "a module model made nothing");
}

// Runs one reading; a refusal must say why.
template <class Reading>
void refused_or_read(Reading&& reading) {
    try {
        reading();
    } catch (const sim::FixtureError& e) {
        fuzz::require(*e.what() != '\0', "a fixture error without a reason");
    } catch (const sim::Refusal& e) {
        fuzz::require(*e.what() != '\0', "a refusal without a reason");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::send_the_log_nowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    refused_or_read([&] {
        const sim::FixtureDocument document = sim::parse_fixture(text);
        sim::Settings settings;
        for (const sim::SettingSpec& setting : document.settings) settings.set(setting.name, setting.value);
        for (const sim::CardSpec& card : document.cards) make_card(card);
        for (const sim::ModuleSpec& module : document.modules) make_module(module);
    });
    refused_or_read([&] { make_card(sim::parse_card_entry(text)); });
    refused_or_read([&] { make_module(sim::parse_module_entry(text)); });
    return 0;
}
