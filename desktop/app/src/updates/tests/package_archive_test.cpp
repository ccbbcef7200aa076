/*
 * Gives unpack_package an archive from the zip command, archives written through libzip and a file
 * that is no archive at all. The zip command serves the case that must succeed, because it records
 * Unix file modes; write_archive sets no mode, so its entries are not marked executable. The
 * refusal cases compare the error text as well as the outcome.
 */
#include "updates/package_archive.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>

#include "scratch_folder.hpp"

namespace quirevane::updates {
namespace {

namespace fs = std::filesystem;

// The mask keeps the set-id and sticky bits too, so equality with 0755 also means that none of
// them is set.
fs::perms mode_of(const fs::path& path) {
    return fs::status(path).permissions() & fs::perms::all;
}

// An archive of the given entry names, each holding its name.
void write_archive(const fs::path& path, const std::vector<std::string>& names) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(archive);
    for (const auto& name : names) {
        // The last argument, 0, leaves the buffer with the caller. libzip reads it at zip_close,
        // so `names` must live until then.
        zip_source_t* source = zip_source_buffer(archive, name.data(), name.size(), 0);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, 0), 0) << name;
    }
    ASSERT_EQ(zip_close(archive), 0);
}

TEST(PackageArchive, APackageOfTheZipToolKeepsItsExecutable) {
    test_support::ScratchFolder folder;
    const fs::path files = folder.path() / "files";
    test_support::write_file(files / "quirevane", "#!/bin/sh\n");
    test_support::write_file(files / "quirevane.desktop", "[Desktop Entry]\n");
    // Has to come before the zip command, which stores the mode the file has at that moment.
    fs::permissions(files / "quirevane", static_cast<fs::perms>(0755));
    const std::string command =
        "cd '" + files.string() + "' && zip -X -q ../package.zip quirevane quirevane.desktop";
    ASSERT_EQ(std::system(command.c_str()), 0);
    fs::create_directory(folder.path() / "out");
    ASSERT_TRUE(unpack_package(folder.path() / "package.zip", folder.path() / "out"));
    EXPECT_EQ(mode_of(folder.path() / "out/quirevane"), static_cast<fs::perms>(0755));
    EXPECT_EQ(mode_of(folder.path() / "out/quirevane.desktop"), static_cast<fs::perms>(0644));
    EXPECT_EQ(test_support::read_text(folder.path() / "out/quirevane"), "#!/bin/sh\n");
}

TEST(PackageArchive, EntriesOutsideTheFolderOrNoExecutableAreRefused) {
    // The first case puts a good entry ahead of the bad one, which must not save the package. A
    // subfolder is refused as well, even though it would stay inside the target.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"quirevane", "../escaped"}, "the package holds an entry outside its folder: ../escaped"},
        {{"/etc/escaped"}, "the package holds an entry outside its folder: /etc/escaped"},
        {{"sub/quirevane"}, "the package holds an entry outside its folder: sub/quirevane"},
        {{"quirevane.desktop"}, "the package holds no executable named quirevane"},
        {{"quirevane"}, "the package holds no executable named quirevane"},  // not marked executable
    };
    for (const auto& [names, error] : cases) {
        test_support::ScratchFolder folder;
        write_archive(folder.path() / "package.zip", names);
        fs::create_directory(folder.path() / "out");
        const auto unpacked = unpack_package(folder.path() / "package.zip", folder.path() / "out");
        ASSERT_FALSE(unpacked) << names.back();
        EXPECT_EQ(unpacked.error(), error);
        // Seen from "out", "../escaped" would land here.
        EXPECT_FALSE(fs::exists(folder.path() / "escaped"));
    }
    test_support::ScratchFolder folder;
    test_support::write_file(folder.path() / "package.zip", "not an archive");
    EXPECT_TRUE(unpack_package(folder.path() / "package.zip", folder.path())
                    .error()
                    .starts_with("the package is not a readable archive: "));
}

}  // namespace
}  // namespace quirevane::updates
