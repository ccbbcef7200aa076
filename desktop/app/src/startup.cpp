/*
 * Brings the desktop program up in dependency order and hands control to the window shell.
 * Configuration, storage, database, sign-in and settings are opened first and gathered in one set
 * of shared states. The application context is then built on a thread of its own and used to
 * create the shell. Logging and the start-up clean-up follow, and after them the states are copied
 * into the dispatcher that answers the pages' commands. The HTTP server task is started just
 * before the event loop, which holds the main thread until the windows are gone. A failed step
 * prints its message and returns an exit code.
 */
#include "startup.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <string_view>

#include "app_context.hpp"
#include "auth/auth.hpp"
#include "build_settings.hpp"
#include "commands/account_commands.hpp"
#include "commands/app_commands.hpp"
#include "commands/bridge_commands.hpp"
#include "commands/conversion_commands.hpp"
#include "commands/draft_commands.hpp"
#include "commands/history_commands.hpp"
#include "commands/library_commands.hpp"
#include "commands/pdf_commands.hpp"
#include "commands/project_commands.hpp"
#include "commands/update_commands.hpp"
#include "commands/window_commands.hpp"
#include "commands/window_formula_renderer.hpp"
#include "crash_cleanup.hpp"
#include "dispatcher.hpp"
#include "infrastructure/config.hpp"
#include "infrastructure/logging.hpp"
#include "infrastructure/platform.hpp"
#include "infrastructure/runtime.hpp"
#include "infrastructure/settings.hpp"
#include "output_paths.hpp"
#include "services/hand_over_pictures.hpp"
#include "services/http_server.hpp"
#include "shell/process_control.hpp"
#include "shell/window_shell.hpp"
#include "storage/database.hpp"
#include "storage/storage.hpp"
#include "storage/storage_state.hpp"
#include "updates/install_layout.hpp"
#include "updates/updater.hpp"

namespace quirevane {

namespace {

// 8 * 1024 * 1024 is 8388608 bytes, the 8 MiB named in the error text of run_application; change
// both together.
constexpr std::size_t context_thread_stack_bytes = 8 * 1024 * 1024;
// Exit code for failures up to and including the user settings; from the context thread onwards
// application_failure is used. A database that won't open gives 1, a missing display gives 101.
constexpr int startup_failure = 1;
constexpr int application_failure = 101;

// Returns the code it was given, so that a caller can report and leave in one statement. It writes
// to standard error because most callers run before logging is configured.
int fail(int code, const std::string& message) {
    std::cerr << message << std::endl;
    return code;
}

// Runs `work` on a new thread with the given stack size and waits for it; the error is the
// system's when the thread cannot be made.
std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes,
                                                          std::function<void()> work) {
    // The pthread functions return their error number rather than setting errno, so `error`
    // carries the first failure through to the end. A stack size that is refused skips the
    // creation of the thread.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread{};
    if (error == 0)
        error = pthread_create(
            &thread, &attributes,
            [](void* data) -> void* {
                (*static_cast<std::function<void()>*>(data))();
                // `data` points to the caller's own `work` parameter, not to a copy. It stays
                // valid because the caller doesn't return before the join.
                return nullptr;
            },
            &work);
    // The attributes are needed only while the thread is created, so they are released here on
    // both the success and the failure path.
    pthread_attr_destroy(&attributes);
    if (error != 0) return std::unexpected(std::string(std::strerror(error)));
    // Besides keeping `work` alive, the join makes everything the thread wrote visible to the
    // caller, which may then read the results without a lock.
    pthread_join(thread, nullptr);
    return {};
}

void register_commands(CommandTable& table) {
    commands::register_app_commands(table);
    commands::register_window_commands(table);
    commands::register_conversion_commands(table);
    commands::register_library_commands(table);
    commands::register_history_commands(table);
    commands::register_draft_commands(table);
    commands::register_project_commands(table);
    commands::register_account_commands(table);
    commands::register_update_commands(table);
    commands::register_bridge_commands(table);
    // The PDF commands also take the renderer that works through windows, so this is the one
    // registration with a second argument.
    commands::register_pdf_commands(table, commands::window_formula_renderer);
}

// Compares whole arguments by content and starts at 1 to pass over the program name.
// "--automation" matches, "--automation=1" does not.
bool has_switch(int argc, char** argv, std::string_view name) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] == name) return true;
    return false;
}

shell::ShellOptions shell_options(bool automation) {
    namespace platform = infrastructure::platform;
    shell::ShellOptions options;
    options.automation = automation;
    // Without a local data folder the web view's data goes below the temporary folder, so a
    // missing folder doesn't stop the start.
    const auto local = platform::local_data_dir().value_or(std::filesystem::temp_directory_path());
    options.website_data_dir = local / platform::app_identifier / "webview";
    const auto roaming = platform::roaming_data_dir().value_or(std::filesystem::temp_directory_path());
    options.scope_folders = {roaming / platform::app_identifier, std::filesystem::temp_directory_path()};
    return options;
}

// Gathers the updater's settings from the context, the build settings and the place of the running
// executable. The result is shared as const, so its holders can't alter it for one another.
std::shared_ptr<const updates::UpdaterConfig> updater_config(const shell::ShellContext& context) {
    updates::UpdaterConfig config;
    config.endpoints = context.updater.endpoints;
    config.public_key = context.updater.public_key;
    config.running_version = context.identity.version;
    // An empty build setting leaves the certificate field as UpdaterConfig made it; likewise, an
    // unknown executable path leaves the install root untouched.
    if (const auto authority = build_settings().update_certificate_authority_file; !authority.empty())
        config.certificate_authority_file = std::filesystem::path(authority);
    if (auto executable = infrastructure::platform::executable_path())
        config.install_root = updates::install_root_of(*executable);
    return std::make_shared<const updates::UpdaterConfig>(std::move(config));
}

}  // namespace

void setup_app(shell::WindowShell& shell, const ManagedStates& states) {
    infrastructure::log_target("quirevane")->info("Quirevane Desktop App started successfully");
    auto settings = states.user_settings;
    // The task owns copies of the shared pointers, so the raw `status.get()` stays valid while it
    // runs. The event hub is captured by reference and belongs to the shell.
    infrastructure::runtime().spawn_blocking([&events = shell.events(), settings,
                                              status = states.bridge_status,
                                              pictures = states.hand_over_pictures] {
        services::http_server_task(events, *settings, status.get(), pictures);
    });
}

int run_application(int argc, char** argv, std::span<const shell::EmbeddedAsset> assets) {
    shell::remember_process_arguments(argc, argv);

    // Comes before the other steps because the log threshold is later read from this
    // configuration.
    if (auto config = infrastructure::init_config(); !config)
        return fail(startup_failure, fmt::format("Failed to initialize config: {}", config.error()));

    // Filled step by step below. Each manager is moved into its shared pointer only after its
    // result has been checked.
    ManagedStates states;
    states.concurrency_controller = std::make_shared<infrastructure::ConcurrencyController>();

    auto storage_manager = storage::StorageManager::open();
    if (!storage_manager)
        return fail(startup_failure,
                    fmt::format("Failed to initialize storage manager: {}", storage_manager.error()));
    states.storage_manager = std::make_shared<storage::StorageManagerState>(std::move(*storage_manager));

    // Opened on the run time; a failure comes back here rather than ending the process there.
    auto database_manager =
        infrastructure::runtime().block_on([] { return storage::DatabaseManager::open(); });
    if (!database_manager)
        return fail(startup_failure,
                    fmt::format("Failed to initialize database manager: {}", database_manager.error()));
    states.database_manager = std::make_shared<storage::DatabaseManager>(std::move(*database_manager));

    auto auth_manager = auth::AuthManager::create();
    if (!auth_manager)
        return fail(startup_failure,
                    fmt::format("Failed to initialize auth manager: {}", auth_manager.error()));
    states.auth_manager = std::make_shared<auth::AuthManager>(std::move(*auth_manager));

    auto user_settings = infrastructure::load_user_settings();
    if (!user_settings)
        return fail(startup_failure,
                    fmt::format("Failed to initialize user settings: {}", user_settings.error()));
    states.user_settings = std::move(*user_settings);
    states.bridge_status = std::make_shared<services::BridgeStatus>();

    // Declared before the shell, so it is destroyed after it; the command handler given to the
    // shell holds a reference to this object.
    Dispatcher dispatcher;
    register_commands(dispatcher.commands);
    dispatcher.runtime = &infrastructure::runtime();

    // An expected needs some content before the thread assigns the real result, so it starts as an
    // error.
    std::expected<shell::ShellContext, std::string> context = std::unexpected(std::string("not built"));
    auto context_thread =
        run_on_thread_with_stack(context_thread_stack_bytes, [&] { context = generate_app_context(assets); });
    // Two separate failures are told apart here: the thread could not be made, or it ran and the
    // context could not be generated.
    if (!context_thread)
        return fail(application_failure,
                    fmt::format("unable to create thread with 8MiB stack: {}", context_thread.error()));
    if (!context)
        return fail(
            application_failure,
            fmt::format("error while creating the generated application context: {}", context.error()));

    // Must come before the shell is created, since that call moves the context away.
    states.updater_config = updater_config(*context);
    auto shell = shell::WindowShell::create(std::move(*context),
                                            shell_options(has_switch(argc, argv, "--automation")));
    if (!shell)
        return fail(application_failure, fmt::format("error while running application: {}", shell.error()));

    const auto threshold = infrastructure::log_threshold_from(infrastructure::get_config().logging.level);
    auto log_file = infrastructure::platform::log_file_path();
    if (!log_file)
        return fail(application_failure, "error while running application: no folder for the log file");
    if (auto logging = infrastructure::configure_logging(threshold, *log_file); !logging)
        return fail(application_failure, fmt::format("error while running application: {}", logging.error()));

    // Waits until logging is configured, although the settings were loaded much earlier.
    states.user_settings->warn_about_broken_file();
    const auto scratch = resolve_output_paths(std::nullopt);
    // Held until the process ends.
    const auto instance_lock =
        clean_up_at_start(infrastructure::platform::app_data_dir().value_or(std::filesystem::path()),
                          *states.database_manager, scratch.temp_dir, scratch.keep_temp_files);

    // Unnamed files in the scratch folder: nothing of them outlives the process.
    states.hand_over_pictures = std::make_shared<services::HandOverPictures>(scratch.temp_dir);
    // Plain pointers into the shell, which keeps ownership; they are good only while `shell` is in
    // scope.
    states.event_bus = &(*shell)->events();
    states.windows = shell->get();
    // This is a copy, so a state set after this line would not reach the commands.
    dispatcher.states = states;
    (*shell)->set_own_command_handler(
        [&dispatcher](const std::string& command, records::InvocationArguments args,
                      const std::string& window_label, shell::InvokeReply reply) {
            dispatch_command(dispatcher, command, std::move(args), window_label, std::move(reply));
        });

    // Has to precede run(), which doesn't return until the event loop ends, and needs the pictures
    // and the bridge status already set.
    setup_app(**shell, states);
    if (auto ran = (*shell)->run(); !ran)
        return fail(application_failure, fmt::format("error while running application: {}", ran.error()));
    // The HTTP server task never ends: leave at once instead of waiting for the run time.
    shell::exit_process(0);
}

}  // namespace quirevane
