// Buses and providers, with small fake providers and devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/generic_bus.h"
#include "core/shared_library.h"

namespace {

using Journal = std::vector<std::string>;

// A device that writes its closes and its deletion into a journal.
class JournalDevice : public GenericDevice {
public:
    JournalDevice(std::string name, Journal& journal, bool close_fails = false)
        : name_(std::move(name)), journal_(journal), close_fails_(close_fails) {}
    ~JournalDevice() override { journal_.push_back("delete " + name_ + (opened ? " open" : " closed")); }

    std::unique_ptr<GenericDevice> clone() const override {
        return std::make_unique<JournalDevice>(name_, journal_, close_fails_);
    }
    const char* type_name() const override { return "JOURNAL"; }
    void identify() override { unique_identifier = name_; }
    void close() override {
        journal_.push_back("close " + name_);
        if (close_fails_) throw Error(53);
        GenericDevice::close();
    }

private:
    std::string name_;
    Journal& journal_;
    bool close_fails_;
};

struct ProviderScript {
    ProviderScript(std::string prefix, int devices = 0, std::optional<int> error_after = std::nullopt,
                   std::vector<std::string> failing_closes = {})
        : prefix(std::move(prefix)), devices(devices), error_after(error_after),
          failing_closes(std::move(failing_closes)) {}
    std::string prefix;
    int devices;
    std::optional<int> error_after; // code of the Error thrown after the devices
    std::vector<std::string> failing_closes;
};

class FakeProvider : public DevicesProvider {
public:
    FakeProvider(ProviderScript script, Journal& journal, const SharedLibrary* library = nullptr,
                 std::deque<DeviceFactory> models = {})
        : script_(std::move(script)), journal_(journal), library_(library) {
        factories = std::move(models);
    }

    std::deque<std::string> missing_drivers() override {
        std::deque<std::string> names;
        if (library_) add_if_missing(names, *library_);
        return names;
    }

    void scan() override {
        for (int i = 0; i < script_.devices; ++i) {
            const std::string name = script_.prefix + std::to_string(i);
            const bool fails = std::count(script_.failing_closes.begin(), script_.failing_closes.end(), name) > 0;
            auto device = std::make_unique<JournalDevice>(name, journal_, fails);
            device->identify();
            found_devices.push_back(std::move(device));
        }
        if (script_.error_after) throw Error(*script_.error_after, "%s", "FAKE_CardsInSystem");
    }

private:
    ProviderScript script_;
    Journal& journal_;
    const SharedLibrary* library_;
};

class FakeBus : public GenericBus {
public:
    explicit FakeBus(std::initializer_list<DevicesProvider*> list) { providers.assign(list); }
    const char* name() const override { return "FAKE"; }
};

std::vector<std::string> identities(const GenericBus& bus) {
    std::vector<std::string> names;
    for (const GenericDevice* device : bus.found()) names.push_back(device->unique_identifier);
    return names;
}

TEST(GenericBus, a_failing_provider_hides_no_other_hardware) {
    Journal journal;
    FakeProvider a({"A", 1, 155}, journal), b({"B", 2}, journal);
    FakeBus bus{&a, &b};
    const std::optional<Error> error = bus.scan();
    EXPECT_EQ(identities(bus), (std::vector<std::string>{"A0", "B0", "B1"}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 155);
    EXPECT_STREQ(error->what(), "FAKE_CardsInSystem");
    bus.close_all();
}

TEST(GenericBus, the_first_error_is_the_one_kept) {
    Journal journal;
    FakeProvider a({"A", 0, 155}, journal), b({"B", 1, 52}, journal);
    FakeBus bus{&a, &b};
    const std::optional<Error> error = bus.scan();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 155);
    EXPECT_EQ(identities(bus), std::vector<std::string>{"B0"});
    bus.close_all();
    EXPECT_FALSE(FakeBus{}.scan()) << "no provider, no error";
}

TEST(GenericBus, close_all_then_scan_lists_each_device_once) {
    Journal journal;
    FakeProvider a({"A", 2}, journal), b({"B", 1}, journal);
    FakeBus bus{&a, &b};
    for (int round = 0; round < 2; ++round) {
        bus.close_all();
        EXPECT_FALSE(bus.scan());
        EXPECT_EQ(identities(bus), (std::vector<std::string>{"A0", "A1", "B0"})) << round;
        EXPECT_EQ(a.found().size(), 2u);
    }
    bus.close_all();
    EXPECT_TRUE(bus.found().empty());
    EXPECT_TRUE(a.found().empty());
}

TEST(DevicesProvider, close_all_closes_every_device_before_deleting_even_when_one_fails) {
    Journal journal;
    FakeProvider provider({"A", 3, std::nullopt, {"A1"}}, journal);
    provider.scan();
    for (const auto& device : provider.found()) device->opened = true;
    EXPECT_NO_THROW(provider.close_all());
    EXPECT_TRUE(provider.found().empty());
    const Journal closes(journal.begin(), journal.begin() + 3);
    EXPECT_EQ(closes, (Journal{"close A0", "close A1", "close A2"}));
    Journal deletions(journal.begin() + 3, journal.end());
    std::sort(deletions.begin(), deletions.end());
    EXPECT_EQ(deletions, (Journal{"delete A0 closed", "delete A1 closed", "delete A2 closed"}))
        << "the failing close still marks its device closed";
}

TEST(DevicesProvider, destruction_closes_the_found_devices_first) {
    Journal journal;
    {
        FakeProvider provider({"A", 2, std::nullopt, {"A0"}}, journal);
        provider.scan();
        for (const auto& device : provider.found()) device->opened = true;
    }
    ASSERT_EQ(journal.size(), 4u);
    EXPECT_EQ(Journal(journal.begin(), journal.begin() + 2), (Journal{"close A0", "close A1"}));
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "delete A0 closed"), 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "delete A1 closed"), 1);
}

std::unique_ptr<GenericDevice> make_first() { return nullptr; }
std::unique_ptr<GenericDevice> make_second() { return nullptr; }
std::unique_ptr<GenericDevice> make_third() { return nullptr; }

TEST(GenericBus, types_and_missing_drivers_follow_the_provider_order) {
    Journal journal;
    SharedLibrary first_library("zorek_ox9162"), second_library("zorek_ox952"); // never loaded
    FakeProvider a({"A"}, journal, &first_library, {make_first, make_second});
    FakeProvider b({"B"}, journal, &second_library, {make_third});
    FakeBus bus{&a, &b};
    EXPECT_EQ(bus.types(), (std::deque<DeviceFactory>{make_first, make_second, make_third}));
    EXPECT_EQ(bus.missing_drivers(), (std::deque<std::string>{"zorek_ox9162", "zorek_ox952"}));
    FakeProvider plain({"C"}, journal);
    EXPECT_TRUE(plain.missing_drivers().empty()) << "the base misses nothing";
}

} // namespace
