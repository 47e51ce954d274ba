// References into the file repository ("frs://Output/a/b/report.pdf"): the base library's reader
// of their parts.
#pragma once
#include <exception>
#include <string>

#include "morlib/swcharstring.h"

namespace MorLib400 {

// A text that is no file-repository reference.
class FexoUrlException : public std::exception {
public:
    explicit FexoUrlException(SWCharString message);
    // The message for people, in UTF-16 and in UTF-8.
    const SWCharString& Message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    SWCharString m_message;
    std::string m_utf8;
};

class FexoUrl {
public:
    // The bare file name: the last path segment of "frs://area/.../name". Throws
    // FexoUrlException for another scheme, a reference without area or path, or one that ends
    // in "/".
    static SWCharString GetFilename(const SWCharString& url);
};

}  // namespace MorLib400
