/*
 * Checks the desktop-facing functions: where the folders are, how paths become text, which
 * addresses may be opened, and how a file is shown in the file manager. The folder tests work by
 * changing environment variables and a user-dirs.dirs file in a temporary home. For the file
 * manager, FakeFileManager starts a private session bus and serves the ShowItems call on a thread
 * with its own main loop. The test thread asks for entries to be revealed and then compares the
 * recorded URIs with the expected ones.
 */
#include "infrastructure/platform.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "temporary_home.hpp"

namespace quirevane::infrastructure {
namespace {
namespace fs = std::filesystem;

TEST(PlatformFolders, FollowHomeAndTheXdgVariables) {
    test_support::TemporaryHome home;
    EXPECT_EQ(platform::home_dir(), home.path());
    EXPECT_EQ(platform::roaming_data_dir(), home.data_dir());
    EXPECT_EQ(platform::local_data_dir(), home.data_dir());
    EXPECT_EQ(platform::user_config_dir(), home.config_dir());
    EXPECT_EQ(platform::app_data_dir(), home.data_dir() / "Mossfell");
    EXPECT_EQ(platform::log_file_path(), home.data_dir() / "Mossfell.Quirevane/logs/Quirevane.log");

    // The folders are asked for again in the same process, so the variables must be read at the
    // call and not remembered from the first one.
    home.set_variable("XDG_DATA_HOME", "/elsewhere/data");
    home.set_variable("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(platform::roaming_data_dir(), fs::path("/elsewhere/data"));
    EXPECT_EQ(platform::user_config_dir(), home.path() / ".config");

    // The XDG rules call for absolute paths, so a relative value counts as unset and the default
    // below the home folder applies.
    home.set_variable("XDG_DATA_HOME", "relative/is/ignored");
    EXPECT_EQ(platform::roaming_data_dir(), home.path() / ".local/share");
}

TEST(PlatformFolders, DownloadsFromTheUserDirsFile) {
    test_support::TemporaryHome home;
    const fs::path config = home.config_dir();
    fs::create_directories(config);
    const fs::path downloads = home.path() / "My Downloads";
    // The values are quoted absolute paths. The space in "My Downloads" checks that a value is
    // taken up to its closing quote and not split.
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads.string() << "\"\n"
                                             << "XDG_DOCUMENTS_DIR=\"" << home.path().string() << "/Docs\"\n";
    EXPECT_EQ(platform::downloads_dir(), downloads);
    EXPECT_EQ(platform::documents_dir(), home.path() / "Docs");
    fs::remove(config / "user-dirs.dirs");
}

TEST(PlatformText, PathsBecomeUtf8WithReplacementCharacters) {
    // Valid UTF-8 passes through unchanged. The lone byte FF in the next case can begin no
    // character, so it becomes U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(platform::path_to_utf8("/tmp/caf\xC3\xA9"), "/tmp/caf\xC3\xA9");
    EXPECT_EQ(platform::path_to_utf8("/tmp/bad\xFF"), "/tmp/bad\xEF\xBF\xBD");
}

TEST(PlatformReveal, MissingEntryFailsBeforeAskingTheDesktop) {
    test_support::TemporaryHome home;
    EXPECT_FALSE(platform::reveal_in_file_manager(home.path() / "no such file"));
}

TEST(PlatformOpen, OnlyWebMailAndPhoneAddressesAreOpened) {
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/x",
                                "not an address", "/etc/passwd"}) {
        EXPECT_FALSE(platform::openable_address(address)) << address;
        EXPECT_FALSE(platform::open_address(address)) << address;
    }
    // Only openable_address is asked here, since open_address would really start a browser, mail
    // or phone program. The capitals show that the scheme is compared without regard to case.
    for (const char* address : {"https://example.org/a", "HTTP://example.org", "mailto:someone@example.org",
                                "tel:+123", "TEL:+44 20 7946 0000"}) {
        EXPECT_TRUE(platform::openable_address(address)) << address;
    }
}

// A stand-in file manager on a private session bus that records the items it is asked to show.
class FakeFileManager {
public:
    // g_test_dbus_up also points the session bus address of this process at the private daemon, so
    // a FakeFileManager has to exist before the code under test connects. The constructor then
    // waits until the thread has claimed the name or given up.
    FakeFileManager() : bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) {
        g_test_dbus_up(bus_);
        std::promise<bool> ready;
        auto registered = ready.get_future();
        serving_ = std::thread([this, &ready] { serve(ready); });
        // context_ and loop_ are set before the promise is, so waiting here also makes them
        // visible to this thread.
        registered_ = registered.get();
    }
    ~FakeFileManager() {
        if (loop_ != nullptr) g_main_context_invoke(context_, quit, loop_);
        // The thread unregisters its object and closes its connection on the way out, so it is
        // joined while the bus is still up.
        serving_.join();
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }

    bool registered() const { return registered_; }
    // Returns a copy made under the lock, because on_call adds to the list on the serving thread.
    std::vector<std::string> shown() {
        std::scoped_lock lock(mutex_);
        return shown_;
    }

private:
    static gboolean quit(gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        // Removes the source after one run; otherwise the context would call quit again.
        return G_SOURCE_REMOVE;
    }

    // Runs on the serving thread, in the context that was the thread's default when the object was
    // registered.
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* manager = static_cast<FakeFileManager*>(self);
        if (std::string_view(method) == "ShowItems") {
            g_autoptr(GVariantIter) uris = nullptr;
            const char* startup_id = nullptr;
            // "as" hands out an iterator that has to be freed, which g_autoptr does. "&s" only
            // borrows the string from parameters, so nothing is freed for it, and the URIs are
            // copied into shown_.
            g_variant_get(parameters, "(as&s)", &uris, &startup_id);
            const char* uri = nullptr;
            std::scoped_lock lock(manager->mutex_);
            while (g_variant_iter_next(uris, "&s", &uri)) manager->shown_.emplace_back(uri);
        }
        // Answers after recording, so a caller that waits for the reply finds its URIs in shown().
        // The call has no results, hence the null value.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // Each step is skipped when the one before it failed, so a failure falls through to ready and
    // the clean-up.
    void serve(std::promise<bool>& ready) {
        context_ = g_main_context_new();
        // Must come before the object is registered: GIO delivers method calls to the context that
        // is the thread's default at that time, and loop_ runs only this one.
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        static const char* const introspection =
            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
            "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup_id' direction='in'/>"
            "</method></interface></node>";
        g_autoptr(GDBusNodeInfo) info = g_dbus_node_info_new_for_xml(introspection, nullptr);
        // A connection of its own, not the shared session one, so closing it below affects nothing
        // else. The message bus flag makes it introduce itself to the daemon, without which it
        // could not ask for a name.
        g_autoptr(GDBusConnection) connection = g_dbus_connection_new_for_address_sync(
            g_test_dbus_get_bus_address(bus_),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
        const guint object =
            connection == nullptr
                ? 0
                : g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                                    info->interfaces[0], &vtable, this, nullptr, nullptr);
        g_autoptr(GVariant) owned =
            object == 0
                ? nullptr
                : g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.freedesktop.FileManager1", 0U),
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        // Set on success and on failure, or the constructor would wait for ever, and before the
        // loop, which does not return until quit.
        ready.set_value(owned != nullptr);
        if (owned != nullptr) g_main_loop_run(loop_);
        if (object != 0) g_dbus_connection_unregister_object(connection, object);
        if (connection != nullptr) g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    GTestDBus* bus_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread serving_;
    bool registered_ = false;
    std::mutex mutex_;
    std::vector<std::string> shown_;
};

TEST(PlatformReveal, AsksTheFileManagerToShowTheCanonicalEntry) {
    if (!fs::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "no message bus daemon";
    test_support::TemporaryHome home;
    const fs::path book = home.path() / "books" / "A Book.epub";
    fs::create_directories(book.parent_path());
    std::ofstream(book) << "epub";
    fs::create_symlink(book, home.path() / "link.epub");

    FakeFileManager manager;
    ASSERT_TRUE(manager.registered());
    // The working directory belongs to the whole process. It is put back before the assertions,
    // since a failed ASSERT leaves the test at once.
    const fs::path previous = fs::current_path();
    fs::current_path(home.path());
    auto by_dots = platform::reveal_in_file_manager(home.path() / "books" / ".." / "books" / "A Book.epub");
    auto by_link = platform::reveal_in_file_manager("link.epub");  // relative: against the working directory
    auto folder = platform::reveal_in_file_manager(home.path() / "books");
    fs::current_path(previous);

    ASSERT_TRUE(by_dots) << by_dots.error();
    ASSERT_TRUE(by_link) << by_link.error();
    ASSERT_TRUE(folder) << folder.error();
    // The dotted path and the link both resolve to the same file, so its URI is expected twice,
    // followed by the folder's, in the order of the calls. In a URI the space of "A Book.epub" is
    // written %20.
    const std::string book_uri = "file://" + fs::canonical(book).string();
    const std::string expected_book = std::string(book_uri).replace(book_uri.find(' '), 1, "%20");
    EXPECT_EQ(manager.shown(),
              (std::vector<std::string>{expected_book, expected_book,
                                        "file://" + fs::canonical(book.parent_path()).string()}));
}

}  // namespace
}  // namespace quirevane::infrastructure
