#include "tools/local_time.h"

#include <cstdio>
#include <cstdlib>

namespace zelvik {

namespace {

// Days from 1970-01-01 to a civil date (Howard Hinnant's days_from_civil).
long long DaysFromCivil(long long year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
    const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<long long>(day_of_era) - 719468;
}

}  // namespace

std::string LocalIso8601(std::time_t when) {
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &when);
#else
    localtime_r(&when, &local);
#endif
    // The offset is the local clock read as if it were UTC, less the time
    // itself: strftime's %z is not "+01:00", and on Windows not a number.
    const long long as_utc =
        DaysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday)) *
            86400LL +
        local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
    // Time zones lie within a day of UTC.
    const int offset_minutes =
        static_cast<int>((as_utc - static_cast<long long>(when)) / 60 % 1440);
    const int magnitude = std::abs(offset_minutes);
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, offset_minutes < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    return text;
}

}  // namespace zelvik
