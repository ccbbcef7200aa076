#pragma once

// Addresses as a book shows them: without the user name and password an address may carry
// ("https://user:pw@host/"). Only the fetch uses those; the chapters' source lines and links, and
// the logs, never hold them.

#include <string>
#include <string_view>

#include "engine/dom/dom.hpp"

namespace converter_core {

// An address that carries no user information stays byte for byte; one that does is given in
// its standard form without it. A text that is no address but has the "scheme://" form loses
// what lies before the last "@" of its authority.
std::string address_without_user_info(std::string_view address);

// `text` with every occurrence of `address` (an error text naming it) replaced by `shown`.
std::string with_address_shown_as(std::string_view text, std::string_view address, std::string_view shown);

// The address attributes (href, src, cite, ...) of every element under `root`, without user
// information.
void drop_user_info_from_addresses(dom::Node& root);

}  // namespace converter_core
