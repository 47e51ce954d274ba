// The console's static files (stylesheet, pictures, the templates' scripts), compiled into
// calhost from resources/web/ and served under the console directory.
#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

namespace webconsole {

struct EmbeddedWebFile {
    const char* name;  // relative to resources/web/, "/" between folders
    const unsigned char* bytes;
    size_t size;
};

// The generated table, ended by a row whose name is null.
const EmbeddedWebFile* EmbeddedWebFiles();

struct WebFile {
    std::string_view bytes;
    std::string_view mimeType;
};

// The file of exactly that relative name ("console.css"); nothing for any other name, so no
// request path can reach past the table.
std::optional<WebFile> FindWebFile(std::string_view name);

// The MIME type served for a file name, by its extension.
std::string_view WebFileMimeType(std::string_view name);

}  // namespace webconsole
