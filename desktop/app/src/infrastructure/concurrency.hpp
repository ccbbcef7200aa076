#pragma once

namespace quirevane::infrastructure {

// A managed state with no members: it is registered and handed to commands and to the HTTP
// server, and limits nothing.
struct ConcurrencyController {};

}  // namespace quirevane::infrastructure
