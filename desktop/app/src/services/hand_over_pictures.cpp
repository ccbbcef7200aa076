/*
 * Stores the bytes of tab pictures in one spill file per hand-over and leaves a random reference
 * in each image, which a later call exchanges for the bytes again. hold writes all pictures back
 * to back without the lock, swaps bytes for references once the whole set is written, then records
 * the places under the mutex and drops the oldest hand-overs. restore looks the places up under
 * the same mutex, reads outside it, and changes the tabs last. Both walk the tabs several times
 * and match images to results purely by order, so their filters must agree from pass to pass.
 */
#include "services/hand_over_pictures.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "common/owned_descriptor.hpp"
#include "common/uuid.hpp"

namespace quirevane::services {

namespace {

std::string system_error_text() {
    return std::strerror(errno);
}

// Every image that carries bytes of its own, in tab and image order.
template <typename Tabs, typename Visit>
void for_each_image(Tabs& tabs, Visit visit) {
    // The visitor gets each image, with or without bytes, and does its own filtering. The order is
    // the same on each walk, which lets a later pass pair images with results collected by an
    // earlier one.
    for (auto& tab : tabs)
        for (auto& image : tab.images) visit(image);
}

}  // namespace

// An open file without a name; the system frees its pages when it is closed.
struct HandOverPictures::SpillFile {
    explicit SpillFile(int descriptor) : fd(descriptor) {}

    static std::expected<std::shared_ptr<SpillFile>, std::string> open_in(
        const std::filesystem::path& folder) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            return std::unexpected(fmt::format("cannot make {}: {}", folder.string(), error.message()));
        int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            // A file system without unnamed files: a named one, unlinked at once.
            std::string pattern = (folder / ".hand-over-XXXXXX").string();
            // mkostemp replaces the X characters inside pattern itself, so the unlink below sees
            // the name that was really created.
            fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (fd < 0)
                return std::unexpected(
                    fmt::format("cannot make a file in {}: {}", folder.string(), system_error_text()));
            ::unlink(pattern.c_str());
        }
        return std::make_shared<SpillFile>(fd);
    }

    std::expected<void, std::string> write_at(std::uint64_t offset,
                                              const std::vector<std::uint8_t>& bytes) const {
        std::size_t done = 0;
        // pwrite may take only part of the bytes. If 6 of 10 are written, the next round writes
        // the other 4 at offset + 6.
        while (done < bytes.size()) {
            const ssize_t wrote = ::pwrite(fd.get(), bytes.data() + done, bytes.size() - done,
                                           static_cast<off_t>(offset + done));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0)
                return std::unexpected(fmt::format("cannot write the pictures: {}", system_error_text()));
            done += static_cast<std::size_t>(wrote);
        }
        return {};
    }

    std::expected<std::vector<std::uint8_t>, std::string> read_at(std::uint64_t offset,
                                                                  std::size_t size) const {
        std::vector<std::uint8_t> bytes(size);
        std::size_t done = 0;
        while (done < size) {
            // Reading at an explicit offset leaves no shared file position, so several restores
            // can use the same descriptor at once.
            const ssize_t got =
                ::pread(fd.get(), bytes.data() + done, size - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            // Zero means the end of the file came before size bytes were read; it must end the
            // loop, which would otherwise spin forever.
            if (got <= 0)
                return std::unexpected(
                    fmt::format("cannot read the pictures back: {}",
                                got == 0 ? std::string("the file is shorter") : system_error_text()));
            done += static_cast<std::size_t>(got);
        }
        return bytes;
    }

    common::OwnedDescriptor fd;
};

HandOverPictures::HandOverPictures(std::filesystem::path folder, std::size_t kept_hand_overs)
    : folder_(std::move(folder)), kept_hand_overs_(kept_hand_overs == 0 ? 1 : kept_hand_overs) {}

HandOverPictures::~HandOverPictures() = default;

std::expected<void, std::string> HandOverPictures::hold(std::vector<records::TabInfo>& tabs) {
    bool any = false;
    for_each_image(tabs, [&](const records::ImageInfo& image) {
        any = any || (image.binary_data && !image.binary_data->empty());
    });
    // Tabs without picture bytes make no file and do not count as a hand-over, so they push no
    // older one out.
    if (!any) return {};

    auto file = SpillFile::open_in(folder_);
    if (!file) return std::unexpected(std::move(file.error()));
    std::vector<std::pair<std::string, Place>> held;
    std::uint64_t end = 0;
    std::optional<std::string> failure;
    for_each_image(tabs, [&](const records::ImageInfo& image) {
        // The walk cannot be stopped from inside the visitor, so after the first failure the
        // remaining visits do nothing.
        if (failure || !image.binary_data || image.binary_data->empty()) return;
        if (auto wrote = (*file)->write_at(end, *image.binary_data); !wrote) {
            failure = std::move(wrote.error());
            return;
        }
        // Pictures of 5 and 3 bytes get the offsets 0 and 5, and end becomes 8. Each place shares
        // ownership of the file, which closes when the last of them is gone.
        held.emplace_back(quirevane::common::random_uuid(), Place{*file, end, image.binary_data->size()});
        end += image.binary_data->size();
    });
    if (failure) return std::unexpected(std::move(*failure));

    // Only once every picture is stored do the images give up their bytes.
    auto next = held.begin();
    for_each_image(tabs, [&](records::ImageInfo& image) {
        // This must be the same test as in the writing pass, or next would hand an image the
        // reference of another picture.
        if (!image.binary_data || image.binary_data->empty()) return;
        image.binary_data.reset();
        image.binary_ref = (next++)->first;
    });

    // The lock is taken only after the slow writing, so a restore is not held up by it. Both
    // containers change under one hold and stay in step.
    std::lock_guard lock(mutex_);
    std::vector<std::string>& references = hand_overs_.emplace_back();
    for (auto& [reference, place] : held) {
        // The reference is copied here before the next line moves it into the map.
        references.push_back(reference);
        places_.emplace(std::move(reference), std::move(place));
    }
    // With two hand-overs kept, recording a third erases the references of the first, and a
    // restore naming them then fails.
    while (hand_overs_.size() > kept_hand_overs_) {
        for (const auto& reference : hand_overs_.front()) places_.erase(reference);
        hand_overs_.pop_front();
    }
    return {};
}

std::expected<std::size_t, std::string> HandOverPictures::restore(std::vector<records::TabInfo>& tabs) const {
    std::vector<Place> wanted;
    {
        std::lock_guard lock(mutex_);
        std::optional<std::string> unknown;
        for_each_image(tabs, [&](const records::ImageInfo& image) {
            if (unknown || !image.binary_ref || image.binary_data) return;
            const auto found = places_.find(*image.binary_ref);
            if (found == places_.end()) {
                unknown = *image.binary_ref;
                return;
            }
            // The copied place keeps the file open, so the reads below succeed even if a hold
            // drops this hand-over meanwhile.
            wanted.push_back(found->second);
        });
        if (unknown)
            return std::unexpected(
                std::string("the pictures of these tabs are no longer held; send the tabs again"));
    }

    std::vector<std::vector<std::uint8_t>> pictures;
    pictures.reserve(wanted.size());
    std::size_t restored = 0;
    // All reads finish before an image is touched, so a failed read leaves the tabs as they were.
    // Two images naming the same reference each get their own copy.
    for (const Place& place : wanted) {
        auto bytes = place.file->read_at(place.offset, place.size);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        restored += bytes->size();
        pictures.push_back(std::move(*bytes));
    }
    auto next = pictures.begin();
    for_each_image(tabs, [&](records::ImageInfo& image) {
        if (!image.binary_ref) return;
        // An image with bytes of its own was skipped in the lookup, so it must not advance next;
        // it keeps its bytes and only loses the reference.
        if (!image.binary_data) image.binary_data = std::move(*next++);
        image.binary_ref.reset();
    });
    return restored;
}

}  // namespace quirevane::services
