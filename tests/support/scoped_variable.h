/*
 * Saves an environment variable's value at construction and puts it back, or unsets the variable
 * when it had none, at destruction; copying is deleted so that the restore runs only once.
 */
#pragma once
// An environment variable set or unset for a scope and restored at its end.
#include <cstdlib>
#include <optional>
#include <string>

class ScopedVariable {
public:
    explicit ScopedVariable(const char* name) : name_(name) {
        // The value is copied into a string now, because a later setenv may overwrite the memory
        // getenv pointed to.
        if (const char* value = std::getenv(name)) saved_ = value;
    }
    ScopedVariable(const char* name, const char* value) : ScopedVariable(name) { set(value); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() {
        if (saved_) setenv(name_, saved_->c_str(), 1);
        else unsetenv(name_);
    }
    void set(const char* value) { setenv(name_, value, 1); }
    void unset() { unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> saved_;
};
