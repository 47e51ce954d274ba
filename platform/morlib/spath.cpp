/*
 * Splits and reshapes UTF-16 path texts, working on views into the string and copying out only the
 * parts a caller asks for.
 */
#include "morlib/spath.h"

namespace MorLib400 {

void SplitPath(const SWCharString& path, SWCharString* drive, SWCharString* directory, SWCharString* name,
               SWCharString* extension, char16_t /*separator: either slash splits*/) {
    std::u16string_view p = path.str();
    std::u16string_view drivePart;
    // Only an ASCII letter followed by a colon counts as a drive; "1:x" has no drive and keeps
    // "1:" in its name.
    if (p.size() >= 2 && p[1] == u':' && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z'))) {
        drivePart = p.substr(0, 2);
        p.remove_prefix(2);
    }
    const size_t slash = p.find_last_of(u"/\\");
    // The directory keeps its trailing slash, so directory, name and extension together rebuild
    // the text after the drive: "a/b.c" gives "a/", "b" and ".c".
    const std::u16string_view dir = slash == std::u16string_view::npos ? std::u16string_view() : p.substr(0, slash + 1);
    const std::u16string_view file = p.substr(dir.size());
    const size_t dot = file.find_last_of(u'.');
    const std::u16string_view ext = dot == std::u16string_view::npos ? std::u16string_view() : file.substr(dot);
    if (drive) *drive = SWCharString(drivePart);
    if (directory) *directory = SWCharString(dir);
    if (name) *name = SWCharString(file.substr(0, file.size() - ext.size()));
    if (extension) *extension = SWCharString(ext);
}

void UnifyAllSlashes(SWCharString& path, char16_t separator) {
    for (char16_t& c : path.str())
        if (c == u'/' || c == u'\\') c = separator;
}

void AppendSlashToDir(SWCharString& directory, char16_t slash) {
    std::u16string& d = directory.str();
    // A text already ending in "\" is left as it is even when `slash` is "/".
    if (!d.empty() && d.back() != u'/' && d.back() != u'\\') d += slash;
}

}  // namespace MorLib400
