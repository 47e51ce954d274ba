// Time zones as the base library knows them: the machine's local zone, UTC, and fixed offsets.
#pragma once
#include <cstdint>
#include <string>

#include "morlib/swcharstring.h"

namespace MorLib400 {

class STimeZone {
public:
    static const STimeZone TZ_Local;
    static const STimeZone TZ_UTC;

    // A zone by name: "UTC", "GMT", "Etc/UTC" and "Z" are UTC; "Local", the empty name and the
    // process's own TZ setting are the local zone; "UTC+02:00", "GMT-5", "+0530" are fixed
    // offsets. Any other name is not known: IsValid() is false and the zone reads as UTC.
    static STimeZone FromName(const SWCharString& name);
    // String resources of the platform naming its zones (a zone given by resource ID reads its
    // name with SResManager::LoadStringW, then FromName).
    static constexpr int kUtcNameId = 90001;
    static constexpr int kLocalNameId = 90002;

    bool IsValid() const { return m_valid; }
    bool IsLocal() const { return m_kind == Kind::Local; }
    // The zone's name ("Local", "UTC" or "UTC+02:00").
    SWCharString GetName() const;

    // Seconds east of UTC at a UTC instant (seconds since 1970).
    int64_t OffsetAtUtc(int64_t utcSeconds) const;
    // The UTC instant of a wall-clock time in this zone (seconds since 1970 counted as if the
    // wall clock were UTC). A local time in a daylight-saving gap or overlap is read as the
    // system reads it.
    int64_t WallToUtc(int64_t wallSeconds) const;

private:
    enum class Kind { Local, Fixed };
    STimeZone(Kind kind, int32_t offsetSeconds, bool valid) : m_kind(kind), m_offset(offsetSeconds), m_valid(valid) {}
    Kind m_kind;
    int32_t m_offset;  // for fixed zones
    bool m_valid;
};

}  // namespace MorLib400
