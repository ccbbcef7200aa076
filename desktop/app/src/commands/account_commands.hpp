#pragma once

#include "commands/dispatcher.hpp"

namespace quirevane::commands {

// The online-account commands: request_magic_link, check_magic_link_status; store_email,
// get_stored_email, clear_stored_email (sync); list_rss_subscriptions, add_rss_subscription,
// update_rss_subscription, remove_rss_subscription; get_kindle_settings, set_kindle_email,
// send_epub_to_kindle.
void register_account_commands(CommandTable& table);

}  // namespace quirevane::commands
