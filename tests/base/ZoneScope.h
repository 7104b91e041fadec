#pragma once
// Sets the process's time zone (a zone name or a POSIX rule) for one scope
// and puts the old one back.

#include <stdlib.h>
#include <time.h>

#include <string>

class ZoneScope
{
public:
    explicit ZoneScope(const char* zone)
    {
        const char* old = getenv("TZ");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    bool m_had = false;
    std::string m_old;
};
