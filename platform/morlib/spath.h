// Path texts: splitting into drive, directory, name and extension, and slash handling.
#pragma once
#include "morlib/swcharstring.h"

namespace MorLib400 {

// Splits the path; a null out-pointer means that part is not wanted. The drive is "X:" when the
// path starts so; the directory runs up to and including the last slash of either kind (whatever
// `separator` is: URL paths and file paths split alike); the extension starts at the last dot of
// what follows ("" when there is none) and the name is the rest. No length limit.
// SplitPath("/adm/cal", ...) gives the directory "/adm/" and the name "cal".
void SplitPath(const SWCharString& path, SWCharString* drive, SWCharString* directory, SWCharString* name,
               SWCharString* extension, char16_t separator = u'\\');

// Turns every "/" and "\" into the separator.
void UnifyAllSlashes(SWCharString& path, char16_t separator = u'/');

// Appends the slash unless the text already ends in a slash of either kind. An empty text stays
// empty.
void AppendSlashToDir(SWCharString& directory, char16_t slash = u'/');

}  // namespace MorLib400
