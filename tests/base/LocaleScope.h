#pragma once
// Sets the process's locale (as a program does from its environment) for one
// scope and puts the old one back. Tests that use it check active() first: a
// machine without the locale cannot show what it is for.

#include <clocale>
#include <cstdio>
#include <string>

class LocaleScope
{
public:
    explicit LocaleScope(const char* name)
    {
        const char* old = std::setlocale(LC_ALL, nullptr);
        m_old = old ? old : "C";
        m_active = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~LocaleScope() { std::setlocale(LC_ALL, m_old.c_str()); }

    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

    // The locale is set and the C library itself writes a decimal comma under it.
    bool active() const
    {
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", 2.5);
        return m_active && std::string(text) == "2,50";
    }

private:
    bool m_active = false;
    std::string m_old;
};

// A locale whose numbers use a decimal comma.
const char* const kCommaLocale = "de_DE.UTF-8";
