/*
 * Finds a static file by its exact name in the generated table and pairs its bytes with a MIME
 * type chosen from the extension, which is lower-cased first, so "Logo.PNG" is served as
 * image/png.
 */
#include "webfiles.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace webconsole {

std::string_view WebFileMimeType(std::string_view name) {
    // The last dot decides: "a.min.js" gives "js"; a name with no dot gives an empty extension and
    // so application/octet-stream.
    const size_t dot = name.rfind('.');
    std::string ext(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "js") return "text/javascript; charset=utf-8";
    if (ext == "html" || ext == "htm") return "text/html; charset=utf-8";
    if (ext == "gif") return "image/gif";
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "ico") return "image/x-icon";
    if (ext == "txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

std::optional<WebFile> FindWebFile(std::string_view name) {
    // A linear walk that stops at the row whose name is null.
    for (const EmbeddedWebFile* f = EmbeddedWebFiles(); f->name; ++f) {
        if (name == f->name)
            return WebFile{std::string_view(reinterpret_cast<const char*>(f->bytes), f->size), WebFileMimeType(name)};
    }
    return std::nullopt;
}

}  // namespace webconsole
