/*
 * Builds the default settings from the member initializers of UserSettings.
 */
#include "records/user_settings.hpp"

namespace quirevane::records {

UserSettings default_user_settings() {
    return UserSettings{};
}

}  // namespace quirevane::records
