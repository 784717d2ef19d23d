#pragma once
// A card that measures the CPU time of its acquisition thread.
#include <atomic>

#include "clocks.h"

template <class Card>
class MeasuredCard : public Card {
public:
    ~MeasuredCard() override { this->end_threads(); }
    void acquisition_body() override {
        const double begin = thread_cpu_seconds();
        try {
            Card::acquisition_body();
        } catch (...) {
            cpu_seconds = thread_cpu_seconds() - begin;
            throw;
        }
        cpu_seconds = thread_cpu_seconds() - begin;
    }
    std::atomic<double> cpu_seconds{0.0};
};
