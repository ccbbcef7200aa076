/*
 * Checks written books with outside programs: epubcheck for the EPUB rules, and unzip with xmllint
 * for plain XML well-formedness. Both checks go through run_program, which gathers everything a
 * program prints into one text, and judge by that text or by the exit code. A program that cannot
 * be started shows up as exit code -1 with empty output rather than as an exception.
 */
#include "epub_check.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <random>
#include <regex>
#include <sstream>

extern char** environ;

namespace quirevane::test_support {

// Both output streams share one pipe, so messages stay in the order they were written.
ProgramResult run_program(const std::vector<std::string>& arguments) {
    ProgramResult result;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    std::vector<char*> argv;
    // posix_spawnp takes non-const pointers but leaves the strings alone; they belong to the
    // caller and outlive the call.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy left open, the read loop below would never see the end of the output.
    close(pipe_ends[1]);
    if (spawned != 0) {
        close(pipe_ends[0]);
        return result;
    }
    std::array<char, 4096> buffer{};
    ssize_t count = 0;
    // Reads to the end before waiting; the other order would hang once the output filled the pipe,
    // with the child waiting for a reader and the parent for the child.
    while ((count = read(pipe_ends[0], buffer.data(), buffer.size())) > 0)
        result.output.append(buffer.data(), static_cast<std::size_t>(count));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

EpubCheckReport run_epubcheck(const std::filesystem::path& book) {
    EpubCheckReport report;
    // A short-lived JVM: one collector thread, no optimising compiler and the shared class
    // archive run it in well under half the processor time, with the same verdict.
    const ProgramResult result =
        run_program({"java", "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1", "-Xshare:auto", "-jar",
                     "/usr/share/java/epubcheck.jar", book.string()});
    report.output = result.output;
    report.exit_code = result.exit_code;
    // epubcheck always ends with its own summary line; without it, it did not run.
    static const std::regex summary(
        R"(Messages:\s*(\d+)\s*fatals?\s*/\s*(\d+)\s*errors?\s*/\s*(\d+)\s*warnings?)");
    std::smatch match;
    // "Messages: 0 fatals / 2 errors / 1 warning" gives 0, 2 and 1; the pattern takes singular and
    // plural forms.
    if (std::regex_search(result.output, match, summary)) {
        report.ran = true;
        report.fatals = std::stoi(match[1]);
        report.errors = std::stoi(match[2]);
        report.warnings = std::stoi(match[3]);
    } else if (result.output.find("No errors or warnings detected") != std::string::npos) {
        report.ran = true;
    }
    // Collected whether or not a summary was found, so a failed start can still leave its error
    // lines in the report.
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("FATAL") || line.starts_with("ERROR")) report.problems.push_back(line);
    }
    // When the summary gives no counts but problem lines were printed, the lines are counted
    // instead, so the book does not pass. Two such lines make errors 2, even if one of them is
    // FATAL.
    if (report.ran && report.fatals + report.errors == 0 && !report.problems.empty()) {
        report.errors = static_cast<int>(report.problems.size());
    }
    return report;
}

std::vector<std::string> xml_problems_in_epub(const std::filesystem::path& book) {
    std::random_device device;
    // The random number and the process id keep tests running side by side out of each other's
    // folders.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("epub-read-back-" + std::to_string(device()) + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::vector<std::string> problems;
    // The -o flag overwrites without asking, since a question would leave the test waiting for
    // input.
    const ProgramResult unzipped = run_program({"unzip", "-q", "-o", book.string(), "-d", folder.string()});
    if (unzipped.exit_code != 0) {
        problems.push_back("unzip failed: " + unzipped.output);
    } else {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".xhtml" && extension != ".opf" &&
                                             extension != ".ncx" && extension != ".xml")) {
                continue;
            }
            // With --nonet a document type that names a remote DTD causes no network access.
            const ProgramResult linted =
                run_program({"xmllint", "--noout", "--nonet", entry.path().string()});
            // A missing xmllint also lands here, with one problem for each file tried.
            if (linted.exit_code != 0)
                problems.push_back(entry.path().filename().string() + ": " + linted.output);
        }
    }
    // The error code overload keeps a failed clean-up from throwing and losing the problems found.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return problems;
}

}  // namespace quirevane::test_support
