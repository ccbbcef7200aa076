/*
 * Pins down the rules for which addresses and paths the shell commands may reach: the star
 * patterns, the address scope built on such patterns, and the path scope with its folder
 * variables. The path tests create real folders, files and links in a scratch folder, because the
 * outcome depends on where a path leads on disk. Refused neighbours are checked next to allowed
 * paths, so a rule that became too wide would fail as well.
 */
#include "shell/command_scopes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "scratch_folder.hpp"
#include "shell/glob_pattern.hpp"

namespace quirevane::shell {
namespace {

namespace fs = std::filesystem;

TEST(GlobPattern, StarMatchesAnyRun) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"main", "main", true},
        {"main", "main2", false},
        {"main", "", false},
        {"https://*", "https://a.b/c", true},
        {"https://*", "https://", true},
        {"https://*", "http://a", false},
        {"mailto:*", "mailto:x@y", true},
        {"*", "", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"file:*", "https://x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matches_glob(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

TEST(UrlScope, OpensOnlyTheDefaultAddressKinds) {
    UrlScope scope({"mailto:*", "tel:*", "http://*", "https://*"});
    EXPECT_TRUE(scope.allows("https://chromewebstore.google.com/detail/x"));
    EXPECT_TRUE(scope.allows("mailto:someone@example.org"));
    EXPECT_FALSE(scope.allows("file:///etc/passwd"));
    EXPECT_FALSE(scope.allows("javascript:alert(1)"));
    // Patterns are case-sensitive, so an address with an upper-case scheme is refused.
    EXPECT_FALSE(scope.allows("HTTPS://upper.case"));
}

class PathScopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = scratch_.path();
        folders_.app_data = root_ / "share" / "Mossfell.Quirevane";
        folders_.temp = root_ / "tmp";
        fs::create_directories(folders_.app_data);
        fs::create_directories(folders_.temp);
        fs::create_directories(root_ / "share" / "Mossfell");
        fs::create_directories(root_ / "outside");
        std::ofstream(root_ / "outside" / "book.pdf") << "pdf";
        std::ofstream(folders_.temp / "scratch.txt") << "x";
    }

    PathScope scope() const {
        return PathScope(
            {"$APPDATA", "$APPDATA/**", "$APPDATA", "$APPDATA/**", "$TEMP", "$TEMP/**", "$TEMP", "$TEMP/**"},
            folders_);
    }

    test_support::ScratchFolder scratch_{"quirevane-scope"};
    fs::path root_;
    ScopeFolders folders_;
};

TEST_F(PathScopeTest, AllowsTheScopeFoldersAndWhatLiesBelowThem) {
    auto paths = scope();
    struct Case {
        fs::path path;
        bool allowed;
    };
    // A file that does not exist yet is allowed below a scope folder, and an empty path is
    // refused. The folder ending in "-other" begins with the full name of an allowed one, so
    // comparing plain text prefixes would wrongly let it through. In the ".." cases the path
    // starts inside the scope but resolves to a place outside.
    const Case cases[] = {
        {folders_.app_data, true},
        {folders_.app_data / "nested" / "not-yet.json", true},
        {folders_.temp / "scratch.txt", true},
        {folders_.temp, true},
        {root_ / "outside" / "book.pdf", false},
        // the program's own folder is not the shell's application data folder
        {root_ / "share" / "Mossfell" / "settings.json", false},
        {root_ / "share" / "Mossfell.Quirevane-other" / "x", false},
        // canonical paths: ".." cannot climb out
        {folders_.temp / ".." / "outside" / "book.pdf", false},
        {folders_.app_data / "a" / ".." / ".." / "Mossfell" / "settings.json", false},
        {folders_.temp / "." / "scratch.txt", true},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(paths.allows(c.path), c.allowed) << c.path;
}

TEST_F(PathScopeTest, SymbolicLinksAreFollowedBeforeTheCheck) {
    // Two links lead out of the temporary folder and one leads into it from outside. The target
    // decides: the first two are refused although they lie in the scope, the third is allowed
    // although it does not.
    fs::create_directory_symlink(root_ / "outside", folders_.temp / "escape");
    fs::create_symlink(root_ / "outside" / "book.pdf", folders_.temp / "book-link.pdf");
    fs::create_directory_symlink(folders_.temp, root_ / "outside" / "into-temp");
    auto paths = scope();
    EXPECT_FALSE(paths.allows(folders_.temp / "escape" / "book.pdf"));
    EXPECT_FALSE(paths.allows(folders_.temp / "book-link.pdf"));
    EXPECT_TRUE(paths.allows(root_ / "outside" / "into-temp" / "scratch.txt"));
}

TEST_F(PathScopeTest, PickedFilesBecomeAllowedExactly) {
    auto paths = scope();
    const auto book = root_ / "outside" / "book.pdf";
    EXPECT_FALSE(paths.allows(book));
    // Picked with a "." in the path and then asked for without it, so both have to be brought to
    // the same form. The pick covers that one file, neither its neighbour nor its folder.
    paths.add_picked(root_ / "outside" / "." / "book.pdf");
    EXPECT_TRUE(paths.allows(book));
    EXPECT_FALSE(paths.allows(root_ / "outside" / "other.pdf"));
    EXPECT_FALSE(paths.allows(root_ / "outside"));
}

TEST_F(PathScopeTest, EntriesWithUnknownFoldersAllowNothing) {
    PathScope paths({"$HOME/**", "/**"}, folders_);
    EXPECT_FALSE(paths.allows(folders_.temp / "scratch.txt"));
    EXPECT_FALSE(paths.allows(root_ / "outside" / "book.pdf"));
}

}  // namespace
}  // namespace quirevane::shell
