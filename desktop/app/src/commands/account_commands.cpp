/*
 * Connects the account, feed and Kindle commands to the auth functions. A handler reads its
 * arguments by name, returns the error of the first one that cannot be read, makes one auth call
 * and turns the result into JSON text. Commands that need the online service are registered
 * through a wrapper that checks for a configured address first and run as Async; the three stored
 * e-mail commands work on the local store and are registered directly as Sync.
 */
#include "commands/account_commands.hpp"

#include "auth/kindle.hpp"
#include "auth/magic_link.hpp"
#include "auth/rss_subscriptions.hpp"
#include "auth/stored_email.hpp"
#include "records/json/json_io.hpp"

namespace quirevane::commands {

namespace {

// A command's success value as JSON text; null for the commands that answer nothing.
template <class Value>
CommandOutcome answered(std::expected<Value, std::string> result) {
    // The error text passes through unchanged, so the wording chosen by the auth function is what
    // the caller receives.
    if (!result) return std::unexpected(std::move(result.error()));
    // Decided at compile time because a void result has no value to write: the other branch would
    // not compile for it.
    if constexpr (std::is_void_v<Value>) {
        return json_result(nullptr);
    } else {
        return records::write_compact(*result);
    }
}

const auth::AuthManager& auth_manager(const CommandCall& call) {
    // The states must hold a manager before a command that uses the service runs. What comes back
    // is a reference, not a copy, so it must not outlive them.
    return *call.states.auth_manager;
}

CommandOutcome request_magic_link(const CommandCall& call) {
    auto email = read_argument<std::string>(call, "email");
    if (!email) return std::unexpected(std::move(email.error()));
    return answered(auth::request_magic_link(auth_manager(call), *email));
}

CommandOutcome check_magic_link_status(const CommandCall& call) {
    auto token = read_argument<std::string>(call, "token");
    if (!token) return std::unexpected(std::move(token.error()));
    return answered(auth::check_magic_link_status(auth_manager(call), *token));
}

CommandOutcome store_email(const CommandCall& call) {
    auto email = read_argument<std::string>(call, "email");
    if (!email) return std::unexpected(std::move(email.error()));
    // The auth:: prefix is needed: inside this namespace the bare name finds the handler itself,
    // which takes a CommandCall.
    return answered(auth::store_email(*email));
}

// Reads no arguments, but keeps the parameter so that it has the same signature as the other
// handlers.
CommandOutcome get_stored_email(const CommandCall&) {
    return answered(auth::get_stored_email());
}

CommandOutcome clear_stored_email(const CommandCall&) {
    return answered(auth::clear_stored_email());
}

CommandOutcome list_rss_subscriptions(const CommandCall& call) {
    return answered(auth::list_rss_subscriptions(auth_manager(call)));
}

// frequency, scheduleDay and sendToKindle, read in this order by an addition and a change.
struct Schedule {
    std::string frequency;
    std::int32_t schedule_day = 0;
    bool send_to_kindle = false;
};

// Stops at the first argument that fails, so a call lacking both frequency and scheduleDay is told
// about frequency only. Changing the order changes which error such a call gets.
std::expected<Schedule, std::string> read_schedule(const CommandCall& call) {
    auto frequency = read_argument<std::string>(call, "frequency");
    if (!frequency) return std::unexpected(std::move(frequency.error()));
    auto schedule_day = read_argument<std::int32_t>(call, "scheduleDay");
    if (!schedule_day) return std::unexpected(std::move(schedule_day.error()));
    auto send_to_kindle = read_argument<bool>(call, "sendToKindle");
    if (!send_to_kindle) return std::unexpected(std::move(send_to_kindle.error()));
    return Schedule{std::move(*frequency), *schedule_day, *send_to_kindle};
}

CommandOutcome add_rss_subscription(const CommandCall& call) {
    auto url = read_argument<std::string>(call, "url");
    if (!url) return std::unexpected(std::move(url.error()));
    auto title = read_optional_argument<std::string>(call, "title");
    // Tests whether the read failed, not whether a title was given: the optional inside is passed
    // on as it is.
    if (!title) return std::unexpected(std::move(title.error()));
    auto schedule = read_schedule(call);
    if (!schedule) return std::unexpected(std::move(schedule.error()));
    // The fields are named in the order of their declaration, as C++ requires. The strings are
    // moved out, so url, title and schedule must not be used after this call.
    return answered(
        auth::add_rss_subscription(auth_manager(call), {.url = std::move(*url),
                                                        .title = std::move(*title),
                                                        .frequency = std::move(schedule->frequency),
                                                        .schedule_day = schedule->schedule_day,
                                                        .send_to_kindle = schedule->send_to_kindle}));
}

CommandOutcome update_rss_subscription(const CommandCall& call) {
    // The id is read before the schedule, so a call with neither reports the id. It is 64 bits
    // wide, unlike the 32-bit schedule day.
    auto id = read_argument<std::int64_t>(call, "id");
    if (!id) return std::unexpected(std::move(id.error()));
    auto schedule = read_schedule(call);
    if (!schedule) return std::unexpected(std::move(schedule.error()));
    // A change carries the complete schedule: the three values are required here just as in an
    // addition, while url and title are not part of it.
    return answered(
        auth::update_rss_subscription(auth_manager(call), {.id = *id,
                                                           .frequency = std::move(schedule->frequency),
                                                           .schedule_day = schedule->schedule_day,
                                                           .send_to_kindle = schedule->send_to_kindle}));
}

CommandOutcome remove_rss_subscription(const CommandCall& call) {
    auto id = read_argument<std::int64_t>(call, "id");
    if (!id) return std::unexpected(std::move(id.error()));
    return answered(auth::remove_rss_subscription(auth_manager(call), *id));
}

CommandOutcome get_kindle_settings(const CommandCall& call) {
    return answered(auth::get_kindle_settings(auth_manager(call)));
}

CommandOutcome set_kindle_email(const CommandCall& call) {
    auto email = read_argument<std::string>(call, "email");
    if (!email) return std::unexpected(std::move(email.error()));
    return answered(auth::set_kindle_email(auth_manager(call), *email));
}

CommandOutcome send_epub_to_kindle(const CommandCall& call) {
    auto epub_path = read_argument<std::string>(call, "epubPath");
    if (!epub_path) return std::unexpected(std::move(epub_path.error()));
    auto book_title = read_argument<std::string>(call, "bookTitle");
    if (!book_title) return std::unexpected(std::move(book_title.error()));
    // Only the path and the title are handed over; this handler does not open the book itself.
    return answered(auth::send_epub_to_kindle(auth_manager(call), *epub_path, *book_title));
}

// A command that speaks to the service: while none is configured it answers at once with the
// text that says so, before reading its arguments or the book.
template <CommandOutcome (*body)(const CommandCall&)>
CommandOutcome online(const CommandCall& call) {
    // Coming first, this decides which error wins: a call with a missing argument and no service
    // configured gets the text about the service.
    if (!auth_manager(call).names_online_service())
        return std::unexpected(std::string(auth::kNoOnlineService));
    // The handler is a template argument, not a parameter, so online<handler> is an ordinary
    // function with the handler's own signature and can be registered like one.
    return body(call);
}

}  // namespace

void register_account_commands(CommandTable& table) {
    // The quoted names are what callers use and must stay as they are even if a handler is
    // renamed. A new command that speaks to the service belongs inside online<>, or it would run
    // its body with a placeholder address.
    register_command(table, "request_magic_link", CommandMode::Async, online<request_magic_link>);
    register_command(table, "check_magic_link_status", CommandMode::Async, online<check_magic_link_status>);
    // Not wrapped in online<>, so a stored address can be saved, read and cleared while no service
    // is configured.
    register_command(table, "store_email", CommandMode::Sync, store_email);
    register_command(table, "get_stored_email", CommandMode::Sync, get_stored_email);
    register_command(table, "clear_stored_email", CommandMode::Sync, clear_stored_email);
    register_command(table, "list_rss_subscriptions", CommandMode::Async, online<list_rss_subscriptions>);
    register_command(table, "add_rss_subscription", CommandMode::Async, online<add_rss_subscription>);
    register_command(table, "update_rss_subscription", CommandMode::Async, online<update_rss_subscription>);
    register_command(table, "remove_rss_subscription", CommandMode::Async, online<remove_rss_subscription>);
    register_command(table, "get_kindle_settings", CommandMode::Async, online<get_kindle_settings>);
    register_command(table, "set_kindle_email", CommandMode::Async, online<set_kindle_email>);
    register_command(table, "send_epub_to_kindle", CommandMode::Async, online<send_epub_to_kindle>);
}

}  // namespace quirevane::commands
