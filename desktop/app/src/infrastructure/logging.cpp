/*
 * Routes the loggers created here into one shared distributing sink and attaches the console and
 * file outputs to it later. Because loggers hold that sink rather than the outputs themselves, one
 * obtained before configure_logging starts producing output as soon as the outputs are set. Both
 * custom flags plug into the line pattern, which the registry and the two outputs each receive as
 * separate formatters. The program's set-up only gathers the level and path, then passes them to
 * configure_logging.
 */
#include "infrastructure/logging.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>

#include "common/ascii_text.hpp"
#include "common/utf8_text.hpp"
#include "infrastructure/config.hpp"
#include "infrastructure/platform.hpp"
#include "infrastructure/size_capped_file_sink.hpp"

namespace quirevane::infrastructure {

namespace {

// The level in capitals: ERROR, WARN, INFO, DEBUG, TRACE.
class LevelWordFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& message, const std::tm&, spdlog::memory_buf_t& out) override {
        const std::string_view word = level_word(message.level);
        out.append(word.data(), word.data() + word.size());
    }

    // spdlog clones a formatter, custom flags included, when it passes one to several sinks. The
    // flag has no state, so a new one is equivalent.
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelWordFlag>();
    }

private:
    static std::string_view level_word(spdlog::level::level_enum level) {
        switch (level) {
            case spdlog::level::trace:
                return "TRACE";
            case spdlog::level::debug:
                return "DEBUG";
            case spdlog::level::info:
                return "INFO";
            case spdlog::level::warn:
                return "WARN";
            // Takes err and critical alike, so a critical record also reads ERROR.
            default:
                return "ERROR";
        }
    }
};

// The message with its control characters escaped: a record is one line whatever outside text
// (an address, a title, an error of a peer) it carries, so no text can forge a line of its own.
class EscapedMessageFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& message, const std::tm&, spdlog::memory_buf_t& out) override {
        const std::string escaped = quirevane::common::escape_control_characters(
            std::string_view(message.payload.data(), message.payload.size()));
        out.append(escaped.data(), escaped.data() + escaped.size());
    }

    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<EscapedMessageFlag>();
    }
};

// Every record of the program and of the engine (whose loggers share these outputs) goes through
// this form.
std::unique_ptr<spdlog::formatter> line_formatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    // The flags come before set_pattern, which compiles the pattern at once and needs both
    // handlers registered by then.
    formatter->add_flag<LevelWordFlag>('*').add_flag<EscapedMessageFlag>('&').set_pattern(
        "[%Y-%m-%d][%H:%M:%S][%n][%*] %&");
    return formatter;
}

// Every logger writes here; it has no outputs until configure_logging, so earlier records are
// discarded.
struct LogOutputs {
    // The _mt variant locks its own mutex, so outputs can be swapped while other threads log.
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sink = std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::mutex registry_lock;

    LogOutputs() {
        // Registry initialisation passes this formatter to a new logger's sinks, which here means
        // the shared sink and its outputs. Without it, a logger created after configuration would
        // reset both outputs to spdlog's default pattern.
        spdlog::set_formatter(line_formatter());
        auto start_up = std::make_shared<spdlog::logger>("quirevane", sink);
        spdlog::set_default_logger(start_up);
    }
};

LogOutputs& outputs() {
    static LogOutputs instance;
    return instance;
}

}  // namespace

std::shared_ptr<spdlog::logger> log_target(std::string_view target) {
    auto& shared = outputs();
    const std::string name(target);
    // Lookup and registration happen under one lock: two threads asking for the same new name
    // would otherwise both create it, and spdlog throws on a duplicate registration.
    std::scoped_lock lock(shared.registry_lock);
    if (auto existing = spdlog::get(name)) return existing;
    auto logger = std::make_shared<spdlog::logger>(name, shared.sink);
    // Applies the registry's formatter and current level and registers the name, so loggers
    // created after set_level follow the threshold too.
    spdlog::initialize_logger(logger);
    return logger;
}

spdlog::level::level_enum log_threshold_from(std::string_view level) {
    // "WARN" gives warn, while "warning" matches nothing and gives info.
    const std::string lower = quirevane::common::lower_ascii(level);
    if (lower == "error") return spdlog::level::err;
    if (lower == "warn") return spdlog::level::warn;
    if (lower == "debug") return spdlog::level::debug;
    if (lower == "trace") return spdlog::level::trace;
    return spdlog::level::info;
}

std::expected<void, std::string> configure_logging(spdlog::level::level_enum threshold,
                                                   const std::filesystem::path& log_file) {
    auto& shared = outputs();
    // Opened before anything changes, so a failure leaves the current outputs and threshold in
    // force.
    auto file = SizeCappedFileSink::open(log_file, max_log_file_bytes);
    if (!file) return std::unexpected(file.error());
    auto console = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    // set_sinks does not pass the shared sink's formatter on to new outputs, so each gets its own
    // first.
    console->set_formatter(line_formatter());
    (*file)->set_formatter(line_formatter());
    shared.sink->set_sinks({console, *file});
    spdlog::set_level(threshold);
    return {};
}

std::expected<void, std::string> configure_application_logging() {
    // Without a path configure_logging is not reached, so the console gets no output either.
    auto file = platform::log_file_path();
    if (!file) return std::unexpected("no folder for the log file");
    return configure_logging(log_threshold_from(get_config().logging.level), *file);
}

}  // namespace quirevane::infrastructure
