/*
 * Runs the system's Chromium once to render a local page into a PNG file, then reads that file
 * back and decodes it. The profile and the picture both live in a scratch folder made for the
 * call, so calls share no browser state.
 */
#include "headless_chromium.hpp"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "epub_check.hpp"
#include "scratch_folder.hpp"

namespace quirevane::test_support {

std::optional<PngPicture> chromium_screenshot(const std::filesystem::path& page, int width, int height) {
    const ScratchFolder profile("quirevane-chromium");
    const std::filesystem::path shot = profile.path() / "screenshot.png";
    std::vector<std::string> arguments = {
        "/usr/bin/chromium",
        "--headless",
        "--disable-gpu",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--hide-scrollbars",
        "--force-device-scale-factor=1",
        "--user-data-dir=" + (profile.path() / "profile").string(),
        "--window-size=" + std::to_string(width) + "," + std::to_string(height),
        "--screenshot=" + shot.string()};
    // Chromium refuses to start as root with its sandbox on. The option goes in right after
    // "--headless".
    if (geteuid() == 0) arguments.insert(arguments.begin() + 2, "--no-sandbox");
    arguments.push_back("file://" + std::filesystem::absolute(page).string());
    run_program(arguments);
    // Whether the picture file exists decides the outcome, not the result of run_program.
    std::ifstream file(shot, std::ios::binary);
    if (!file) return std::nullopt;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    return decode_png(bytes);
}

}  // namespace quirevane::test_support
