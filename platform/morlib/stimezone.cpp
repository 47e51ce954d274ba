/*
 * Models a zone as a kind, an offset in seconds and a validity flag. FromName maps a name to one
 * of the two shared zones or to a fixed offset, and GetName writes it back. Fixed zones answer
 * conversions from their offset, and the local zone asks the C library.
 */
#include "morlib/stimezone.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace MorLib400 {

const STimeZone STimeZone::TZ_Local(Kind::Local, 0, true);
const STimeZone STimeZone::TZ_UTC(Kind::Fixed, 0, true);

namespace {
bool Digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// "+02:00", "-5", "+0530" -> seconds east; false when it is not such an offset.
bool ParseOffset(std::string_view s, int32_t& seconds) {
    // Examples: "+02:00" splits at the colon; "+0530" splits as four digits into "05" and "30";
    // "-5" keeps all its digits as hours. "+530" fails because its hours run to three digits.
    if (s.size() < 2 || (s[0] != '+' && s[0] != '-')) return false;
    const int sign = s[0] == '-' ? -1 : 1;
    s.remove_prefix(1);
    std::string_view hours = s, minutes;
    if (size_t colon = s.find(':'); colon != std::string_view::npos) {
        hours = s.substr(0, colon);
        minutes = s.substr(colon + 1);
        if (minutes.size() != 2) return false;
    } else if (s.size() == 4) {
        hours = s.substr(0, 2);
        minutes = s.substr(2);
    }
    if (!Digits(hours) || hours.size() > 2 || (!minutes.empty() && !Digits(minutes))) return false;
    const int h = std::atoi(std::string(hours).c_str());
    const int m = minutes.empty() ? 0 : std::atoi(std::string(minutes).c_str());
    if (h > 14 || m > 59) return false;
    seconds = sign * (h * 3600 + m * 60);
    return true;
}
}  // namespace

STimeZone STimeZone::FromName(const SWCharString& name) {
    const std::string n = name.ToUtf8();
    if (n == "UTC" || n == "GMT" || n == "Etc/UTC" || n == "Z") return TZ_UTC;
    const char* tz = std::getenv("TZ");
    if (n.empty() || n == "Local" || (tz && n == tz)) return TZ_Local;
    int32_t offset = 0;
    // The empty prefix lets a bare offset such as "+0530" parse, and "UTC+02:00" matches the first
    // prefix to give 7200.
    for (std::string_view prefix : {"UTC", "GMT", ""}) {
        if (n.compare(0, prefix.size(), prefix) == 0 && ParseOffset(std::string_view(n).substr(prefix.size()), offset))
            return STimeZone(Kind::Fixed, offset, true);
    }
    return STimeZone(Kind::Fixed, 0, false);
}

SWCharString STimeZone::GetName() const {
    if (m_kind == Kind::Local) return SWCharString(u"Local");
    if (m_offset == 0) return SWCharString(u"UTC");
    char buf[16];
    const int32_t a = m_offset < 0 ? -m_offset : m_offset;
    // An offset of -19800 seconds prints "UTC-05:30"; the sign is split off so that hours and
    // minutes come out positive.
    std::snprintf(buf, sizeof buf, "UTC%c%02d:%02d", m_offset < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    return SWCharString(buf);
}

int64_t STimeZone::OffsetAtUtc(int64_t utcSeconds) const {
    if (m_kind == Kind::Fixed) return m_offset;
    std::time_t t = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    // tm_gmtoff holds the offset in seconds east; a failed conversion answers 0, the same as UTC.
    if (!localtime_r(&t, &local)) return 0;
    return local.tm_gmtoff;
}

int64_t STimeZone::WallToUtc(int64_t wallSeconds) const {
    if (m_kind == Kind::Fixed) return wallSeconds - m_offset;
    // Two steps settle the offset except inside a transition.
    int64_t utc = wallSeconds - OffsetAtUtc(wallSeconds);
    utc = wallSeconds - OffsetAtUtc(utc);
    return utc;
}

}  // namespace MorLib400
