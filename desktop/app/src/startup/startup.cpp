/*
 * Brings the program up in a fixed order and runs it until the window loop ends. run_application
 * reads the configuration, takes the data folder's lock and then fills one ManagedStates step by
 * step, giving an exit code at the first step that fails. When another program holds the lock, the
 * start turns into a request to that program and goes no further. Otherwise the filled states go
 * to the dispatcher, which answers the window's commands, and to setup_app, which starts the HTTP
 * server on the same shared objects. The order matters because later steps use what earlier ones
 * put in the states.
 */
#include "startup/startup.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string_view>

#include "auth/auth.hpp"
#include "commands/account_commands.hpp"
#include "commands/app_commands.hpp"
#include "commands/bridge_commands.hpp"
#include "commands/build_settings.hpp"
#include "commands/conversion_commands.hpp"
#include "commands/dispatcher.hpp"
#include "commands/draft_commands.hpp"
#include "commands/history_commands.hpp"
#include "commands/library_commands.hpp"
#include "commands/output_paths.hpp"
#include "commands/pdf_commands.hpp"
#include "commands/project_commands.hpp"
#include "commands/update_commands.hpp"
#include "commands/window_commands.hpp"
#include "commands/window_formula_renderer.hpp"
#include "engine/conversions.hpp"
#include "infrastructure/config.hpp"
#include "infrastructure/logging.hpp"
#include "infrastructure/memory_release.hpp"
#include "infrastructure/platform.hpp"
#include "infrastructure/runtime.hpp"
#include "infrastructure/settings.hpp"
#include "pdf/pending_conversions.hpp"
#include "services/hand_over_pictures.hpp"
#include "services/http_server.hpp"
#include "shell/process_control.hpp"
#include "shell/window_shell.hpp"
#include "startup/app_context.hpp"
#include "startup/crash_cleanup.hpp"
#include "startup/instance_lock.hpp"
#include "startup/instance_requests.hpp"
#include "storage/database.hpp"
#include "storage/storage.hpp"
#include "storage/storage_state.hpp"
#include "updates/install_layout.hpp"
#include "updates/updater.hpp"

namespace quirevane {

namespace {

// The 8 MiB are also written out in run_application's error text, so the two change together.
constexpr std::size_t context_thread_stack_bytes = 8 * 1024 * 1024;
constexpr int startup_failure = 1;
constexpr int application_failure = 101;
// How long a second start waits for the running program to bring its window to the front; it
// may be busy starting, or stuck, or just ending.
constexpr std::chrono::seconds running_program_answer_bound{20};

// Writes to standard error because callers such as the configuration step fail before logging is
// set up.
int fail(int code, const std::string& message) {
    std::cerr << message << std::endl;
    return code;
}

// Runs `work` on a new thread with the given stack size and waits for it; the error is the
// system's when the thread cannot be made.
std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes,
                                                          std::function<void()> work) {
    // A stack size has to be chosen before the thread starts and std::thread takes none, hence the
    // pthread attributes. The new thread gets a bare pointer to `work`, a parameter of this
    // function; it stays valid because the function joins the thread before it returns.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread{};
    if (error == 0)
        error = pthread_create(
            &thread, &attributes,
            [](void* data) -> void* {
                (*static_cast<std::function<void()>*>(data))();
                return nullptr;
            },
            &work);
    pthread_attr_destroy(&attributes);
    // The pthread calls return their error number instead of setting errno, so `error` holds it
    // whichever of the two calls failed.
    if (error != 0) return std::unexpected(std::string(std::strerror(error)));
    pthread_join(thread, nullptr);
    return {};
}

// Another program holds the data folder: it is asked to bring its window to the front, and this
// start ends without opening a window, the bridge or the stores of its own.
int hand_over_to_running_program(const std::filesystem::path& data_dir) {
    (void)infrastructure::configure_application_logging();
    // Logging was set up just above because this path ends before run_application reaches its own
    // logging step; a failure there does not stop the request.
    const auto folder = infrastructure::platform::path_to_utf8(data_dir);
    // getenv gives null when the variable is not set; an empty text then stands for no
    // notification id.
    const char* startup_id = std::getenv("DESKTOP_STARTUP_ID");
    auto presented = ask_to_present(data_dir, startup_id ? startup_id : "", running_program_answer_bound);
    if (presented) {
        infrastructure::log_target("quirevane")
            ->info(
                "Quirevane is already running with the data folder {}: its window was brought to the front",
                folder);
        return 0;
    }
    const auto message = fmt::format(
        "Quirevane is already running with the data folder {} and did not bring its window to the front: {}",
        folder, presented.error());
    infrastructure::log_target("quirevane")->error(message);
    return fail(startup_failure, message);
}

// Lets a later start with the same data folder bring the main window to the front.
std::unique_ptr<InstanceRequestListener> listen_for_later_starts(const std::filesystem::path& data_dir,
                                                                 shell::WindowShell& shell) {
    // The handler keeps a reference to `shell`, so the listener has to be destroyed before the
    // shell. In run_application it is declared after the shell, which gives that order.
    auto listener =
        InstanceRequestListener::listen(data_dir, [&shell](std::string startup_id, PresentAnswer answer) {
            // The answer travels with the request: the shell reports how it went, and this handler
            // does not wait for it.
            shell.present_soon("main", std::move(startup_id), std::move(answer));
        });
    if (listener) return std::move(*listener);
    infrastructure::log_target("quirevane")
        ->warn("A later start with the same data folder cannot reach this one: {}", listener.error());
    // Being unreachable for later starts is no reason to end this one; the caller then holds a
    // null listener.
    return nullptr;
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
    commands::register_pdf_commands(table, commands::window_formula_renderer);
}

// Looks for an exact match after the program name in argv[0], so "--automation=1" does not count
// as "--automation".
bool has_switch(int argc, char** argv, std::string_view name) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] == name) return true;
    return false;
}

shell::ShellOptions shell_options(bool automation) {
    namespace platform = infrastructure::platform;
    shell::ShellOptions options;
    options.automation = automation;
    // Without a local data folder the web view's data goes below the temporary folder, so
    // website_data_dir is set in either case. The roaming folder below falls back the same way.
    const auto local = platform::local_data_dir().value_or(std::filesystem::temp_directory_path());
    options.website_data_dir = local / platform::app_identifier / "webview";
    const auto roaming = platform::roaming_data_dir().value_or(std::filesystem::temp_directory_path());
    options.scope_folders = {roaming / platform::app_identifier, std::filesystem::temp_directory_path()};
    return options;
}

std::shared_ptr<const updates::UpdaterConfig> updater_config(const shell::ShellContext& context) {
    updates::UpdaterConfig config;
    config.endpoints = context.updater.endpoints;
    config.public_key = context.updater.public_key;
    config.running_version = context.identity.version;
    if (const auto authority = build_settings().update_certificate_authority_file; !authority.empty())
        config.certificate_authority_file = std::filesystem::path(authority);
    // install_root keeps its default when the program's own path cannot be found.
    if (auto executable = infrastructure::platform::executable_path())
        config.install_root = updates::install_root_of(*executable);
    return std::make_shared<const updates::UpdaterConfig>(std::move(config));
}

}  // namespace

// Copies shared pointers out of `states`, so user_settings, bridge_status and hand_over_pictures
// must be set before the call.
void setup_app(shell::WindowShell& shell, const ManagedStates& states) {
    infrastructure::log_target("quirevane")->info("Quirevane Desktop App started successfully");
    auto settings = states.user_settings;
    // The task holds its own shared copies of the settings and the pictures, which keep them alive
    // on the blocking thread. The event bus is held only by reference and belongs to the shell.
    // Spawning returns without waiting for the server, so the caller can go on to the event loop.
    infrastructure::runtime().spawn_blocking([&events = shell.events(), settings,
                                              status = states.bridge_status,
                                              pictures = states.hand_over_pictures] {
        services::http_server_task(events, *settings, status.get(), pictures);
    });
}

// Each opened part is checked before it is moved into `states`. When a step fails, the locals
// built so far are destroyed in reverse order and the later steps never run.
int run_application(int argc, char** argv, std::span<const shell::EmbeddedAsset> assets) {
    infrastructure::keep_large_blocks_returnable();
    shell::remember_process_arguments(argc, argv);
    // Before any library of the process parses XML.
    converter_core::refuse_external_xml_loads();

    const auto config = infrastructure::init_config();
    if (!config) return fail(startup_failure, fmt::format("Failed to initialize config: {}", config.error()));

    // One program per data folder: taken before anything is opened, held until the process ends.
    const auto data_dir = infrastructure::platform::app_data_dir().value_or(std::filesystem::path());
    const auto instance_lock = InstanceLock::take(data_dir);
    // Only a lock held by another program ends the start here. After any other lock error the
    // start goes on without the lock, and further down without a listener for later starts.
    if (!instance_lock && instance_lock.error().held_elsewhere) return hand_over_to_running_program(data_dir);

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

    // Declared before the shell, whose command handler refers to it, so it outlives the shell.
    Dispatcher dispatcher;
    register_commands(dispatcher.commands);
    dispatcher.runtime = &infrastructure::runtime();

    // A std::expected cannot be empty, so it starts as an error that the work on the other thread
    // overwrites.
    std::expected<shell::ShellContext, std::string> context = std::unexpected(std::string("not built"));
    auto context_thread =
        run_on_thread_with_stack(context_thread_stack_bytes, [&] { context = generate_app_context(assets); });
    if (!context_thread)
        return fail(application_failure,
                    fmt::format("unable to create thread with 8MiB stack: {}", context_thread.error()));
    if (!context)
        return fail(
            application_failure,
            fmt::format("error while creating the generated application context: {}", context.error()));

    // Reads the context, so it has to come before the context is moved into the shell.
    states.updater_config = updater_config(*context);
    auto shell = shell::WindowShell::create(std::move(*context),
                                            shell_options(has_switch(argc, argv, "--automation")));
    if (!shell)
        return fail(application_failure, fmt::format("error while running application: {}", shell.error()));

    if (auto logging = infrastructure::configure_application_logging(); !logging)
        return fail(application_failure, fmt::format("error while running application: {}", logging.error()));

    // Both files were read before logging was set up, so their warnings are given only now.
    config->warn_about_unreadable_file();
    states.user_settings->warn_about_broken_file();
    // Resolved without an output folder, for the scratch folder and the keep flag; the call below
    // uses the settings' folder and takes only the output folder from it.
    const auto scratch = resolve_output_paths(std::nullopt);
    // The books kept for this start were written into the output folder the settings name.
    const auto output_folder =
        resolve_output_paths(states.user_settings->get_settings().output_directory).output_dir;
    // Comes before the command handler and the HTTP server are set up, so no command or HTTP
    // request of this run has been served when the folders are cleaned.
    clean_up_at_start(instance_lock, data_dir, *states.database_manager, scratch.temp_dir,
                      scratch.keep_temp_files, output_folder);
    const auto later_starts = instance_lock ? listen_for_later_starts(data_dir, **shell) : nullptr;

    // Unnamed files in the scratch folder: nothing of them outlives the process.
    states.hand_over_pictures = std::make_shared<services::HandOverPictures>(scratch.temp_dir);
    // The event bus and the windows are plain pointers into the shell, which this function goes on
    // owning.
    states.event_bus = &(*shell)->events();
    states.windows = shell->get();
    // The dispatcher takes a copy, so a field of `states` assigned after this would not reach the
    // commands.
    dispatcher.states = states;
    (*shell)->set_own_command_handler(
        [&dispatcher](const std::string& command, records::InvocationArguments args,
                      const std::string& window_label, shell::InvokeReply reply) {
            dispatch_command(dispatcher, command, std::move(args), window_label, std::move(reply));
        });

    setup_app(**shell, states);
    if (auto ran = (*shell)->run(); !ran)
        return fail(application_failure, fmt::format("error while running application: {}", ran.error()));
    // Conversions that step 2 never took end with the program, and so do their work folders.
    pdf::drop_pending_conversions(scratch.keep_temp_files);
    // The HTTP server task never ends: leave at once instead of waiting for the run time.
    shell::exit_process(0);
}

}  // namespace quirevane
