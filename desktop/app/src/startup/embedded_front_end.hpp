#pragma once

#include <span>

#include "shell/asset_table.hpp"

// The front end's files, generated into the executable at build time from the Vite build output.
std::span<const quirevane::shell::EmbeddedAsset> embedded_front_end();
