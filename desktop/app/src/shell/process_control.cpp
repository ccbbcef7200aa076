/*
 * Keeps a copy of the program's arguments and ends or replaces the process. Neither way out runs
 * destructors, so both flush the log and the C streams by hand first. The arguments have to be
 * remembered before a restart for the new run to receive them.
 */
#include "shell/process_control.hpp"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "engine/conversions.hpp"

namespace quirevane::shell {

namespace {

std::mutex arguments_mutex;
std::vector<std::string> arguments;

void close_descriptors_on_exec() {
    std::error_code error;
    std::vector<int> descriptors;
    // The listing includes the descriptor the iterator itself reads through. It is closed once
    // this loop ends, so F_GETFD fails for it below and it is skipped.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error))
        descriptors.push_back(std::atoi(entry.path().filename().c_str()));
    for (int fd : descriptors) {
        if (fd <= 2) continue;
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

}  // namespace

void remember_process_arguments(int argc, char** argv) {
    std::lock_guard lock(arguments_mutex);
    arguments.assign(argv, argv + argc);
}

std::expected<void, std::string> restart_process(const std::filesystem::path& executable) {
    std::vector<std::string> copy;
    {
        std::lock_guard lock(arguments_mutex);
        copy = arguments;
    }
    // The new run needs at least a program name as its first argument.
    if (copy.empty()) copy.push_back("quirevane");
    std::vector<char*> argv;
    // These pointers lead into copy, which must stay unchanged until execv; the null pointer ends
    // the list.
    for (auto& argument : copy) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (auto logger = spdlog::default_logger()) logger->flush();
    std::fflush(nullptr);
    close_descriptors_on_exec();
    execv(executable.c_str(), argv.data());
    return std::unexpected(std::string("cannot restart: ") + std::strerror(errno));
}

void exit_process(int code) {
    // The process ends without running destructors: the drawings still running end here.
    converter_core::end_drawing_processes();
    if (auto logger = spdlog::default_logger()) logger->flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace quirevane::shell
