/*
 * Lists, fetches and deletes saved projects and drafts, in a tabs and a URLs variety, from the
 * shared file store. Each command is a thin instance of a template that takes the store's member
 * function as a compile-time argument. The template reads the id if one is needed, runs the member
 * function through with_store and lets answer() turn the result into JSON or failure text. Two
 * kinds of failure stay apart on the way: the lock could not be taken, or the store refused the
 * operation.
 */
#include "commands/project_commands.hpp"

#include <fmt/format.h>

#include <string>
#include <type_traits>

#include "records/json/json_io.hpp"
#include "storage/storage.hpp"
#include "storage/storage_state.hpp"

namespace quirevane::commands {

namespace {

using storage::StorageManager;

// Runs one store call while holding the store's lock; the lock is free again before the answer
// is written. A broken lock is answered "Failed to lock storage: {}".
template <typename Operation>
auto with_store(const CommandCall& call, Operation operation)
    -> std::expected<std::invoke_result_t<Operation, const StorageManager&>, std::string> {
    // `store` keeps the lock until this function returns, so the operation's result must not point
    // into the store. Operations should do nothing but the store call, as other commands wait
    // meanwhile.
    auto store = call.states.storage_manager->lock();
    if (!store) return std::unexpected("Failed to lock storage: " + store.error());
    // The first star unwraps the expected, the second reaches the manager behind the lock. The
    // store's own expected is returned inside the outer one, which answer() takes apart.
    return operation(**store);
}

// The store's answer written by `write`, or the command's failure text around the store's error.
template <typename Value, typename Writer>
CommandOutcome answer(std::expected<std::expected<Value, storage::AppError>, std::string> outcome,
                      std::string_view failure, Writer write) {
    // The outer error comes from the lock and already has its full wording, so the command's
    // template is used only for the inner error.
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (!*outcome) return std::unexpected(fmt::format(fmt::runtime(failure), outcome->error()));
    // A delete yields no value, and an expected<void> has nothing to pass on, so its writer takes
    // no argument. The branch must be constexpr: the other one would not compile for void.
    if constexpr (std::is_void_v<Value>) {
        return write();
    } else {
        return write(**outcome);
    }
}

// `list` is a pointer to a const member function of StorageManager; being a template argument, it
// needs no capture in the lambda.
template <auto list>
CommandOutcome list_entries(const CommandCall& call, std::string_view failure) {
    return answer(with_store(call, [](const StorageManager& store) { return (store.*list)(); }), failure,
                  [](const auto& entries) { return records::write_compact(entries); });
}

// `write` is the JSON writer for the fetched type, fixed at compile time like `get`. The caller
// names the argument key, since the id is sent under a different name for projects and drafts.
template <auto get, auto write>
CommandOutcome get_entry(const CommandCall& call, std::string_view id_key, std::string_view failure) {
    auto id = read_argument<std::string>(call, id_key);
    if (!id) return std::unexpected(std::move(id.error()));
    // Capturing the id by reference is sound because with_store runs the lambda before it returns.
    return answer(with_store(call, [&](const StorageManager& store) { return (store.*get)(*id); }), failure,
                  [](const auto& entry) { return write(entry); });
}

// Reads the id as get_entry does, but `success` is answered in place of an entry once the store
// reports no error.
template <auto remove>
CommandOutcome delete_entry(const CommandCall& call, std::string_view id_key, std::string_view failure,
                            std::string_view success) {
    auto id = read_argument<std::string>(call, id_key);
    if (!id) return std::unexpected(std::move(id.error()));
    return answer(with_store(call, [&](const StorageManager& store) { return (store.*remove)(*id); }),
                  failure, [&] { return json_result(success); });
}

CommandOutcome list_tabs_projects(const CommandCall& call) {
    return list_entries<&StorageManager::list_tabs_projects>(call, "Failed to list tabs projects: {}");
}

CommandOutcome list_urls_projects(const CommandCall& call) {
    return list_entries<&StorageManager::list_urls_projects>(call, "Failed to list URLs projects: {}");
}

CommandOutcome list_draft_tabs_projects(const CommandCall& call) {
    return list_entries<&StorageManager::list_draft_tabs_projects>(call,
                                                                   "Failed to list draft tabs projects: {}");
}

CommandOutcome list_draft_urls_projects(const CommandCall& call) {
    return list_entries<&StorageManager::list_draft_urls_projects>(call,
                                                                   "Failed to list draft URLs projects: {}");
}

// A draft is written by its own storage function, whereas the lists go through
// records::write_compact.
CommandOutcome get_draft_tabs_project(const CommandCall& call) {
    return get_entry<&StorageManager::get_draft_tabs_project, storage::draft_tabs_project_to_json>(
        call, "draftId", "Failed to get draft project: {}");
}

CommandOutcome get_draft_urls_project(const CommandCall& call) {
    return get_entry<&StorageManager::get_draft_urls_project, storage::draft_urls_project_to_json>(
        call, "draftId", "Failed to get draft project: {}");
}

CommandOutcome delete_tabs_project(const CommandCall& call) {
    return delete_entry<&StorageManager::delete_tabs_project>(
        call, "projectId", "Failed to delete project: {}", "Project deleted successfully");
}

CommandOutcome delete_urls_project(const CommandCall& call) {
    return delete_entry<&StorageManager::delete_urls_project>(
        call, "projectId", "Failed to delete project: {}", "Project deleted successfully");
}

// Drafts are addressed by "draftId" and finished projects by "projectId". A key that does not
// match what the page sends fails while the argument is read, before the lock is taken.
CommandOutcome delete_draft_tabs_project(const CommandCall& call) {
    return delete_entry<&StorageManager::delete_draft_tabs_project>(
        call, "draftId", "Failed to delete draft: {}", "Draft deleted successfully");
}

CommandOutcome delete_draft_urls_project(const CommandCall& call) {
    return delete_entry<&StorageManager::delete_draft_urls_project>(
        call, "draftId", "Failed to delete draft: {}", "Draft deleted successfully");
}

}  // namespace

// The strings are the names the page invokes. Tabs and URLs entries share failure texts and
// signatures, so a handler bound to the wrong name would compile and act on the other kind of
// project.
void register_project_commands(CommandTable& table) {
    register_command(table, "list_tabs_projects", CommandMode::Async, list_tabs_projects);
    register_command(table, "list_urls_projects", CommandMode::Async, list_urls_projects);
    register_command(table, "list_draft_tabs_projects", CommandMode::Async, list_draft_tabs_projects);
    register_command(table, "list_draft_urls_projects", CommandMode::Async, list_draft_urls_projects);
    register_command(table, "get_draft_tabs_project", CommandMode::Async, get_draft_tabs_project);
    register_command(table, "get_draft_urls_project", CommandMode::Async, get_draft_urls_project);
    register_command(table, "delete_tabs_project", CommandMode::Async, delete_tabs_project);
    register_command(table, "delete_urls_project", CommandMode::Async, delete_urls_project);
    register_command(table, "delete_draft_tabs_project", CommandMode::Async, delete_draft_tabs_project);
    register_command(table, "delete_draft_urls_project", CommandMode::Async, delete_draft_urls_project);
}

}  // namespace quirevane::commands
