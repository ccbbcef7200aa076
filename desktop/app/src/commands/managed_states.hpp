#pragma once

#include <memory>

#include "infrastructure/concurrency.hpp"
#include "infrastructure/settings.hpp"

namespace quirevane::storage {
class StorageManagerState;
class DatabaseManager;
}  // namespace quirevane::storage

namespace quirevane::auth {
class AuthManager;
}  // namespace quirevane::auth

namespace quirevane::shell {
class EventBus;
}  // namespace quirevane::shell

namespace quirevane::services {
class BridgeStatus;
class HandOverPictures;
}  // namespace quirevane::services

namespace quirevane::updates {
struct UpdaterConfig;
}  // namespace quirevane::updates

namespace quirevane {

class WindowOperations;

// The process-wide states that commands receive; each lives until the process ends. Start-up
// fills every member before the first invocation.
struct ManagedStates {
    std::shared_ptr<infrastructure::ConcurrencyController> concurrency_controller;
    // The file store behind its lock: take it with lock() for one read, list or delete.
    std::shared_ptr<storage::StorageManagerState> storage_manager;
    std::shared_ptr<storage::DatabaseManager> database_manager;
    std::shared_ptr<auth::AuthManager> auth_manager;
    std::shared_ptr<infrastructure::UserSettingsState> user_settings;

    // The updater's settings from the application context; none when it has none.
    std::shared_ptr<const updates::UpdaterConfig> updater_config;

    // Whether the browser-extension bridge took its port at start-up.
    std::shared_ptr<services::BridgeStatus> bridge_status;
    // The pictures of the tabs the bridge handed to the window, which the tabs conversion takes back.
    std::shared_ptr<services::HandOverPictures> hand_over_pictures;

    // Owned by the window shell, which outlives every command.
    shell::EventBus* event_bus = nullptr;
    WindowOperations* windows = nullptr;
};

}  // namespace quirevane
