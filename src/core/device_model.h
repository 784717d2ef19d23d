#pragma once
// The most-derived class of every device model: clone, and the device's
// threads stopped and joined in the first destructor that runs, so that no
// acquisition body runs while the classes below it are taken apart (their
// members, their virtual functions).
#include <memory>

#include "core/generic_device.h"

template <class Leaf, class Family>
class DeviceModel : public Family {
public:
    using Family::Family;
    DeviceModel() = default;
    DeviceModel(const DeviceModel&) = default;
    ~DeviceModel() override { this->end_threads(); }

    std::unique_ptr<GenericDevice> clone() const override {
        return std::make_unique<Leaf>(static_cast<const Leaf&>(*this));
    }
    DeviceFactory model_factory() const override;
};

// The factory of a model, as the families' descriptors list them.
template <class Model>
std::unique_ptr<GenericDevice> make_device() {
    return std::make_unique<Model>();
}

template <class Leaf, class Family>
DeviceFactory DeviceModel<Leaf, Family>::model_factory() const {
    return make_device<Leaf>;
}
