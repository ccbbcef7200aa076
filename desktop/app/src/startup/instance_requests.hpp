#pragma once

// A program started while another holds the data folder does not run beside it: it asks the
// holder, over a Unix socket in the data folder, to bring its window to the front, and ends.
// Only a process of the same user may ask (the socket is 0600 and the peer's user is checked on
// both ends).

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quirevane {

inline constexpr char kInstanceSocketFileName[] = ".instance.sock";

// Tells the asking program how bringing the window to the front went; called once, from any
// thread.
using PresentAnswer = std::function<void(std::expected<void, std::string>)>;
// Brings the window to the front, with the start-up notification id the asking program was
// given (empty when none), and answers; it may answer later, from another thread.
using PresentHandler = std::function<void(std::string startup_id, PresentAnswer answer)>;

// The holder's side: listens on `data_dir`/.instance.sock (replacing a socket an earlier run
// left) and hands each request of the same user to the handler. Stops listening and removes the
// socket when it goes.
class InstanceRequestListener {
public:
    static std::expected<std::unique_ptr<InstanceRequestListener>, std::string> listen(
        const std::filesystem::path& data_dir, PresentHandler handler);
    ~InstanceRequestListener();
    InstanceRequestListener(const InstanceRequestListener&) = delete;
    InstanceRequestListener& operator=(const InstanceRequestListener&) = delete;

private:
    struct Running;
    explicit InstanceRequestListener(std::unique_ptr<Running> running);
    std::unique_ptr<Running> running_;
};

// The second start's side: asks the program that holds `data_dir` to bring its window to the
// front and waits for its answer. While the holder is still starting its socket may not be
// there yet, so connecting is tried again until `bound`; an error tells why no answer came.
std::expected<void, std::string> ask_to_present(const std::filesystem::path& data_dir,
                                                std::string_view startup_id, std::chrono::milliseconds bound);

}  // namespace quirevane
