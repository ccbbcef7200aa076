#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "records/tab_info.hpp"

namespace quirevane::services {

// The picture bytes of the latest tab hand-overs, held by the program while the window shows the
// tabs. The window gets each picture as a reference (`binary_ref`) instead of its bytes, and the
// tabs conversion gives the bytes back to the images that name them. The bytes of one hand-over
// lie in one unnamed file in `folder`, which the system removes when it is closed, so a large
// hand-over costs disk pages instead of resident memory and leaves nothing behind after a crash.
// Safe to use from any thread.
class HandOverPictures {
public:
    // Keeps the pictures of the last `kept_hand_overs` hand-overs: the one the window shows and one
    // that arrived while a conversion ran.
    explicit HandOverPictures(std::filesystem::path folder, std::size_t kept_hand_overs = 2);
    ~HandOverPictures();
    HandOverPictures(const HandOverPictures&) = delete;
    HandOverPictures& operator=(const HandOverPictures&) = delete;

    // Moves the bytes of every image that carries some into the store and gives the image their
    // reference instead. Nothing changes when the bytes cannot be stored (the error tells why):
    // the tabs then carry their bytes themselves.
    std::expected<void, std::string> hold(std::vector<records::TabInfo>& tabs);

    // Gives every image that names held bytes, and carries none of its own, those bytes, and
    // drops its reference. Fails, changing nothing, when a reference is unknown (its hand-over is
    // no longer held) or its bytes cannot be read. Answers the number of bytes given back.
    std::expected<std::size_t, std::string> restore(std::vector<records::TabInfo>& tabs) const;

private:
    struct SpillFile;
    struct Place {
        std::shared_ptr<const SpillFile> file;
        std::uint64_t offset = 0;
        std::size_t size = 0;
    };

    std::filesystem::path folder_;
    std::size_t kept_hand_overs_;
    mutable std::mutex mutex_;
    std::map<std::string, Place, std::less<>> places_;  // by reference
    std::deque<std::vector<std::string>> hand_overs_;   // the references of each, oldest first
};

}  // namespace quirevane::services
