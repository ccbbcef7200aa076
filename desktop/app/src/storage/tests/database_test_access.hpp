#pragma once

#include <memory>

#include "storage/connection_pool.hpp"
#include "storage/database.hpp"

namespace quirevane::storage {

// Lets tests seed and read the tables with statements of their own, beside the operations.
struct DatabaseManagerTestAccess {
    static const std::shared_ptr<ConnectionPool>& pool(const DatabaseManager& database) {
        return database.pool_;
    }
};

}  // namespace quirevane::storage
