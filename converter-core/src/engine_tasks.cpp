#include "engine/engine_tasks.hpp"

namespace converter_core {

namespace {
// Four pages of a URL list at a time, each downloading eight pictures at a time.
constexpr std::size_t engine_pool_threads = 32;
}  // namespace

asio::thread_pool& engine_thread_pool() {
    // Never destroyed: tasks may still be running while the process ends.
    static auto* pool = new asio::thread_pool(engine_pool_threads);
    return *pool;
}

}  // namespace converter_core
