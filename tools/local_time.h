// The time of a record: ISO 8601, local time with its offset from UTC.
#ifndef ZELVIK_TOOLS_LOCAL_TIME_H
#define ZELVIK_TOOLS_LOCAL_TIME_H

#include <ctime>
#include <string>

namespace zelvik {

// "2026-12-16T09:40:12+01:00" for `when` in the local time zone (TZ).
std::string LocalIso8601(std::time_t when);

}  // namespace zelvik

#endif
