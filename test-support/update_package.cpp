#include "update_package.hpp"

#include <zip.h>

#include <stdexcept>

#include "scratch_folder.hpp"

namespace quirevane::test_support {

namespace {

void add(zip_t* archive, const std::string& name, const std::string& content, bool executable) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    const zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
        zip_source_free(source);
        throw std::runtime_error("cannot add " + name + " to the test package");
    }
    const zip_uint32_t mode = (executable ? 0100755u : 0100644u) << 16;
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, mode);
}

}  // namespace

std::string make_update_package(const std::string& version) {
    ScratchFolder folder("quirevane-package");
    const auto path = folder.path() / "package.zip";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("cannot make the test package");
    // The contents must stay alive until zip_close writes them.
    const std::string script = "#!/bin/sh\necho \"Quirevane " + version + "\"\n";
    const std::string entry =
        "[Desktop Entry]\nType=Application\nName=Quirevane\nExec=quirevane\nIcon=quirevane\n";
    const std::string icon = "\x89PNG\r\n\x1a\n";
    add(archive, "quirevane", script, true);
    add(archive, "quirevane.desktop", entry, false);
    add(archive, "quirevane.png", icon, false);
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("cannot write the test package");
    }
    return read_text(path);
}

}  // namespace quirevane::test_support
