#pragma once

#include <string>

namespace quirevane::test_support {

// The first bytes of every EPUB container, enough for a file to pass for a written book: the ZIP
// entry "mimetype", stored first, holding "application/epub+zip".
inline std::string epub_start() {
    return std::string("PK\x03\x04", 4) + std::string(26, '\0') + "mimetypeapplication/epub+zip";
}

}  // namespace quirevane::test_support
