#pragma once
// A request the virtual hardware turns down, and the per-thread text of the last one.
#include <stdexcept>
#include <string>

namespace sim {

class Refusal : public std::runtime_error {
public:
    Refusal(int result, const std::string& text) : std::runtime_error(text), result_(result) {}
    // What the refused export returns.
    int result() const { return result_; }

private:
    int result_;
};

[[noreturn]] void refuse(int result, const char* format, ...) __attribute__((format(printf, 2, 3)));

void set_refusal_text(const char* text);
void clear_refusal_text();
const char* refusal_text();

// Runs operation; a Refusal becomes its result and its text, anything else
// thrown becomes other_error with the exception's text.
template <class Operation>
auto refusal_guard(int other_error, Operation&& operation) noexcept -> decltype(operation()) {
    clear_refusal_text();
    try {
        return operation();
    } catch (const Refusal& refusal) {
        set_refusal_text(refusal.what());
        return static_cast<decltype(operation())>(refusal.result());
    } catch (const std::exception& e) {
        set_refusal_text(e.what());
    } catch (...) {
        set_refusal_text("unknown failure");
    }
    return static_cast<decltype(operation())>(other_error);
}

} // namespace sim
