// Whole files read and replaced.

#include "common/file_io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/text_file.hpp"
#include "scratch_folder.hpp"

namespace quirevane::common {
namespace {

namespace fs = std::filesystem;
using quirevane::test_support::read_text;
using quirevane::test_support::ScratchFolder;
using quirevane::test_support::write_file;

// Counts what the folder holds by walking it to the end. The iterator leaves out "." and "..", so
// a folder with just the target gives 1, and a temporary file left beside it would make 2.
std::size_t entries_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(ReadUtf8File, GivesValidTextAndRefusesTheRest) {
    ScratchFolder folder;
    // The length is spelled out because the text holds a NUL: 3 + 2 + 1 + 1 = 7 bytes. Built from
    // the bare literal, the string would stop after 5 and a NUL inside valid text would go
    // untested.
    write_file(folder.path() / "ok.txt", std::string("caf\xC3\xA9\0!", 7));
    // A lone E9 is "é" in Latin-1, but in UTF-8 it opens a three-byte sequence that does not
    // follow. The text reader has to refuse it, while read_whole_file hands the same bytes back
    // unchecked.
    write_file(folder.path() / "latin1.txt", "caf\xE9");
    EXPECT_EQ(read_utf8_file(folder.path() / "ok.txt"), std::string("caf\xC3\xA9\0!", 7));
    EXPECT_EQ(read_utf8_file(folder.path() / "latin1.txt").error(), "stream did not contain valid UTF-8");
    EXPECT_EQ(read_utf8_file(folder.path() / "missing.txt").error(), "No such file or directory");
    EXPECT_EQ(read_whole_file(folder.path() / "latin1.txt"), "caf\xE9");
}

// A file of at most the bound is read, through a link too; a larger one, a pipe or a folder is
// refused without being read whole or waited on.
TEST(ReadRegularFileWithin, ReadsUpToTheBoundAndRefusesTheRest) {
    ScratchFolder folder;
    const fs::path file = folder.path() / "settings.json";
    struct Case {
        std::size_t size;
        bool read;
    };
    for (const auto& c :
         {Case{0, true}, Case{99, true}, Case{100, true}, Case{101, false}, Case{100000, false}}) {
        SCOPED_TRACE(c.size);
        write_file(file, std::string(c.size, 'x'));
        const auto content = read_regular_file_within(file, 100);
        if (c.read) {
            EXPECT_EQ(content, std::string(c.size, 'x'));
        } else {
            EXPECT_EQ(content.error(), std::errc::file_too_large);
        }
    }
    write_file(file, "linked");
    fs::create_symlink(file, folder.path() / "link");
    EXPECT_EQ(read_regular_file_within(folder.path() / "link", 100), "linked");
    // Nothing opens this pipe for writing, so a plain blocking open for reading would hang the
    // test instead of giving an error.
    ASSERT_EQ(::mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(read_regular_file_within(folder.path() / "pipe", 100).error(), std::errc::invalid_argument);
    EXPECT_EQ(read_regular_file_within(folder.path(), 100).error(), std::errc::invalid_argument);
}

TEST(WriteFileAtomically, ReplacesTheFileAndLeavesNoTemporary) {
    ScratchFolder folder;
    const fs::path target = folder.path() / "settings.json";
    ASSERT_TRUE(write_file_atomically(target, "first"));
    ASSERT_TRUE(write_file_atomically(target, "second", fs::perms::owner_read | fs::perms::owner_write));
    EXPECT_EQ(read_text(target), "second");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(entries_in(folder.path()), 1u);
}

TEST(WriteFileAtomically, FailureLeavesTheTargetAsItWas) {
    ScratchFolder folder;
    const fs::path target = folder.path() / "settings.json";
    write_file(target, "kept");
    EXPECT_EQ(write_file_atomically(folder.path() / "none" / "x", "new").error(),
              std::errc::no_such_file_or_directory);
    // Replacing a file by rename needs rights on the folder alone and would succeed over a
    // read-only target. The expected permission_denied pins that the target's own mode counts too.
    fs::permissions(target, fs::perms::owner_read);
    // A superuser passes access() even on a read-only file, and the refusal expected below could
    // not be relied on then.
    if (::access(target.c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore permissions";
    EXPECT_EQ(write_file_atomically(target, "new").error(), std::errc::permission_denied);
    EXPECT_EQ(read_text(target), "kept");
    EXPECT_EQ(entries_in(folder.path()), 1u);
}

TEST(CreateFileExclusively, MakesANewFileButNeverReplacesOne) {
    ScratchFolder folder;
    const fs::path target = folder.path() / "key.dat";
    ASSERT_TRUE(create_file_exclusively(target, "first", fs::perms::owner_read | fs::perms::owner_write));
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(create_file_exclusively(target, "second").error(), std::errc::file_exists);
    EXPECT_EQ(read_text(target), "first");
    EXPECT_EQ(entries_in(folder.path()), 1u);
}

TEST(AtomicFile, AnUncommittedFileIsRemoved) {
    ScratchFolder folder;
    const fs::path target = folder.path() / "package";
    write_file(target, "old");
    {
        // The inner block ends the object's life without a commit. While it lives the folder holds
        // two entries, the old target and the unfinished file; afterwards one entry and the old
        // text remain.
        auto file = AtomicFile::create(target);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write("half"));
        EXPECT_EQ(entries_in(folder.path()), 2u);
    }
    EXPECT_EQ(read_text(target), "old");
    EXPECT_EQ(entries_in(folder.path()), 1u);
    auto file = AtomicFile::create(target);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("new "));
    ASSERT_TRUE(file->write("bytes"));
    // The count below is taken while `file` is still alive, so commit itself, and not the
    // destructor, has to leave no temporary behind.
    ASSERT_TRUE(file->commit());
    EXPECT_EQ(read_text(target), "new bytes");
    EXPECT_EQ(entries_in(folder.path()), 1u);
}

}  // namespace
}  // namespace quirevane::common
