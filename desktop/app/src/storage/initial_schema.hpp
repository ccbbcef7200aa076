#pragma once

#include <span>

#include "storage/migrator.hpp"

namespace quirevane::storage {

// The program's migrations: version 1, "initial", the three tables and six indexes.
std::span<const Migration> embedded_migrations();

}  // namespace quirevane::storage
