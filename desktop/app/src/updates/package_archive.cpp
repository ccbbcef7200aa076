/*
 * Checks and unpacks an archive entry by entry, in archive order, into one flat folder. An entry's
 * name and the running total of sizes are checked before that entry is written, while the presence
 * of the executable is settled after the last one. A failure midway leaves the files written so
 * far, so the caller has to clear the target folder.
 */
#include "updates/package_archive.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cstdint>
#include <memory>

#include "common/owned_descriptor.hpp"

namespace quirevane::updates {

namespace {

constexpr std::uint64_t max_unpacked_bytes = std::uint64_t{1} << 30;

struct CloseArchive {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct CloseEntry {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

bool is_plain_component(std::string_view name) {
    // The length 4 is given so that the NUL at the end of the set counts as a character to look
    // for.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

bool marked_executable(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
    // The Unix mode sits in the upper 16 bits of the attributes: a mode of 0755 leaves 0111 after
    // the mask. Entries made on other systems carry no such mode and count as not executable.
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0111) != 0;
}

std::expected<void, std::string> write_entry(zip_t* archive, zip_uint64_t index,
                                             const std::filesystem::path& file, bool executable) {
    std::unique_ptr<zip_file_t, CloseEntry> entry(zip_fopen_index(archive, index, 0));
    if (!entry) return std::unexpected(std::string("cannot read the package: ") + zip_strerror(archive));
    // O_EXCL makes an existing name an error, so a duplicate entry fails rather than overwriting
    // the first.
    const common::OwnedDescriptor output(
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, executable ? 0755 : 0644));
    if (!output) return std::unexpected("cannot write " + file.string());
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const zip_int64_t read = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (read < 0)
            return std::unexpected(std::string("cannot read the package: ") + zip_file_strerror(entry.get()));
        if (read == 0) break;
        // A write may take fewer bytes than asked, so the rest is offered again from where it
        // stopped.
        for (zip_int64_t written = 0; written < read;) {
            const ssize_t count =
                ::write(output.get(), buffer.data() + written, static_cast<std::size_t>(read - written));
            if (count < 0) return std::unexpected("cannot write " + file.string());
            written += count;
        }
    }
    if (::fsync(output.get()) != 0) return std::unexpected("cannot write " + file.string());
    return {};
}

}  // namespace

std::expected<void, std::string> unpack_package(const std::filesystem::path& package,
                                                const std::filesystem::path& target) {
    int error_code = 0;
    std::unique_ptr<zip_t, CloseArchive> archive(
        zip_open(package.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error_code));
    if (!archive) {
        // No archive object exists to ask for the reason, so the text is built from the code and
        // copied before the error is released.
        zip_error_t error;
        zip_error_init_with_code(&error, error_code);
        std::string text =
            std::string("the package is not a readable archive: ") + zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    std::uint64_t total = 0;
    bool has_executable = false;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t status;
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &status) != 0 || !status.name)
            return std::unexpected(std::string("cannot read the package: ") + zip_strerror(archive.get()));
        const std::string_view name(status.name);
        if (!is_plain_component(name))
            return std::unexpected("the package holds an entry outside its folder: " + std::string(name));
        total += status.size;
        // Exactly 1 GiB still passes; the total covers the entries up to and including this one.
        if (total > max_unpacked_bytes) return std::unexpected("the package unpacks to more than 1 GiB");
        const bool executable = marked_executable(archive.get(), static_cast<zip_uint64_t>(i));
        // The name alone is not enough: without an execute bit the file would be written as 0644
        // and could not be started.
        if (name == executable_name && executable) has_executable = true;
        if (auto written =
                write_entry(archive.get(), static_cast<zip_uint64_t>(i), target / name, executable);
            !written)
            return written;
    }
    if (!has_executable)
        return std::unexpected("the package holds no executable named " + std::string(executable_name));
    return {};
}

}  // namespace quirevane::updates
