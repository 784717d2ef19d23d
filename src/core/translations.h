#pragma once
// Message catalogs: English source text -> translation, read from gettext .mo images.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <string>

class MoParserError : public std::exception {
public:
    MoParserError() = default;
    const char* what() const noexcept override { return message_; }

protected:
    explicit MoParserError(const char* message) : message_(message) {}

private:
    const char* message_ = "unknown magic number";
};

class MoParserErrorFormat : public MoParserError {
public:
    MoParserErrorFormat() : MoParserError("wrong address") {}
};

class Translations {
public:
    Translations() = default;
    Translations(const Translations&) = delete;
    Translations& operator=(const Translations&) = delete;
    virtual ~Translations();

    // The translation of text, else the fallback's, else text itself.
    // Null and "" translate to themselves (the catalog header is never handed out).
    virtual const char* translate(const char* text) const;

    void set_fallback(Translations* fallback) { fallback_ = fallback; }
    void make_current();

    // Replaces the pairs with those of a .mo image; throws MoParserError or
    // MoParserErrorFormat (pairs read before the failure stay).
    void load_mo(const unsigned char* image, size_t size);

    size_t size() const { return messages_.size(); }

private:
    std::map<std::string, std::string, std::less<>> messages_;
    Translations* fallback_ = nullptr;
};

// The catalog translate_message consults; null until a locale is activated.
extern std::atomic<Translations*> current_catalog;

// Every user-visible text the library builds passes through here.
const char* translate_message(const char* text) __attribute__((format_arg(1)));
