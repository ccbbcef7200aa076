// The real window under a long mix of invocations: many at once from the page, answered at once,
// late and from other threads, with successes and errors, twice, never, seconds or a minute and
// more later as a slow service answers, with megabytes, with bytes that are not UTF-8, with events that
// follow the reply, and after the page that asked has reloaded. A fault in how replies, messages and events
// are handed to the webview shows as a crash or as an outcome the page did not expect.
//
// A crash leaves a core: the core-file limit is lifted for this process and the web processes it
// starts, and the test prints where the kernel puts the core (under CTest the working folder is
// test-artifacts/window-soak/ in the build folder).
//
// QUIREVANE_SOAK_ROUNDS sets the number of rounds (12 by default, at least 4 so that the page
// reloads); QUIREVANE_SOAK_MINUTES runs rounds for that long instead, e.g. 30 by hand.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "startup/app_context.hpp"
#include "test_shell.hpp"

namespace quirevane::window_tests {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Each round sends its invocations together and checks every outcome; one slow invocation per
// round is answered seconds later and one is held 10 to 90 s, often past a reload, and each is
// checked when it comes. Every third
// round ends with a reload while replies and events are still out, after a pause long enough for
// the webview to let its idle script context go while a reply is pending.
constexpr const char* soak_page = R"html(<!DOCTYPE html>
<html><head><title>soak</title><script>
(async () => {
  const shell = window.quirevane;
  const settle = (promise) => promise.then((ok) => ({ ok }), (error) => ({ error: String(error) }));
  const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
  const answers = (expected) => (outcome) => same(outcome, expected);
  const checked = (name, promise, check) => settle(promise).then((outcome) =>
    check(outcome) ? null : name + ': ' + JSON.stringify(outcome).slice(0, 200));
  let stopped = false;
  await shell.event.listen('soak-stop', () => { stopped = true; });
  const awaitedEvents = new Map();
  await shell.event.listen('soak-event', (event) => {
    const arrived = awaitedEvents.get(event.payload.token);
    awaitedEvents.delete(event.payload.token);
    if (arrived) arrived(event.payload);
  });
  const eventWith = (token) => new Promise((resolve) => awaitedEvents.set(token, resolve));
  const lateFailures = [];
  let round = Number(sessionStorage.getItem('soak-round') || '0');
  while (!stopped) {
    round += 1;
    sessionStorage.setItem('soak-round', String(round));
    const calls = [];
    const expect = (name, promise, check) => calls.push(checked(name, promise, check));
    for (let i = 0; i < 6; i++) {
      const token = 'r' + round + '-' + i;
      const fails = i % 2 === 1;
      const failed = { error: 'failed ' + token };
      expect('echo', shell.invoke('soak_echo', { token }), answers({ ok: { token } }));
      expect('delayed', shell.invoke('soak_delayed', { token, ms: (i * 37 + round) % 250, fails }),
             answers(fails ? failed : { ok: { token } }));
      expect('fail', shell.invoke('soak_fail', { token }), answers(failed));
      expect('dropped', shell.invoke('soak_dropped', { token }),
             answers({ error: 'the command ended without a reply' }));
      expect('twice', shell.invoke('soak_twice', { token }), answers({ ok: { token } }));
      expect('unknown', shell.invoke('soak_no_such_command', {}),
             answers({ error: 'Command soak_no_such_command not found' }));
      expect('mended', shell.invoke('soak_mended', { fails }),
             answers(fails ? { error: 'a\ufffdb' } : { ok: 'a\ufffdb' }));
      expect('event', Promise.all([shell.invoke('soak_event', { token, ms: i * 20 }), eventWith(token)]),
             answers({ ok: [null, { token }] }));
    }
    const size = 1000000 + (round % 5) * 700001;
    expect('large', shell.invoke('soak_large', { size }),
           (o) => typeof o.ok === 'string' && o.ok.length === size && o.ok.endsWith('xz'));
    const filler = 'u\u00e9\u4e2d\ud83d\ude00'.repeat(30000);
    expect('large argument', shell.invoke('soak_echo', { filler }), answers({ ok: { filler } }));
    const slow = 'slow-' + round;
    const slowFails = round % 2 === 0;
    checked('slow', shell.invoke('soak_delayed', { token: slow, ms: 2000 + (round * 7919) % 33000, fails: slowFails }),
            answers(slowFails ? { error: 'failed ' + slow } : { ok: { token: slow } }))
      .then((failure) => { if (failure !== null) lateFailures.push(failure); });
    // Replies held 10 to 90 s, one more each round: several are out at once, overlapping, and
    // many outlive the page that asked.
    const held = 'held-' + round;
    const heldFails = round % 3 === 1;
    checked('held', shell.invoke('soak_delayed', { token: held, ms: 10000 + (round * 48271) % 80000, fails: heldFails }),
            answers(heldFails ? { error: 'failed ' + held } : { ok: { token: held } }))
      .then((failure) => { if (failure !== null) lateFailures.push(failure); });
    const failures = (await Promise.all(calls)).filter((failure) => failure !== null);
    await shell.event.emit('soak-round', { round, failures: failures.concat(lateFailures.splice(0)) });
    if (round % 3 === 0) {
      const paused = await checked('paused', shell.invoke('soak_delayed', { token: 'pause', ms: 1600 }),
                                   answers({ ok: { token: 'pause' } }));
      if (paused !== null) await shell.event.emit('soak-round', { round, failures: [paused] });
      shell.invoke('soak_held', {});
      shell.invoke('soak_delayed', { token: 'gone', ms: 150 });
      shell.invoke('soak_event', { token: 'gone', ms: 100 });
      shell.invoke('soak_large', { size: 2000000 });
      location.reload();
      return;
    }
  }
})();
</script></head><body></body></html>)html";

int environment_number(const char* name) {
    const char* text = std::getenv(name);
    return text ? std::atoi(text) : 0;
}

// Lifts the core-file limit to the hard limit, for this process and the web processes WebKit
// starts after it, and says where a core goes.
std::string keep_cores() {
    rlimit limit{};
    if (getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_max == 0)
        return "no core is kept: the hard core-file limit is 0";
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_CORE, &limit) != 0)
        return std::string("no core is kept: the core-file limit stays: ") + std::strerror(errno);
    std::string pattern;
    std::getline(std::ifstream("/proc/sys/kernel/core_pattern"), pattern);
    if (pattern.starts_with("|")) return "a core is handed to " + pattern.substr(1);
    if (pattern.starts_with("/")) return "a core goes to " + pattern;
    return "a core goes to " + (std::filesystem::current_path() / pattern).string();
}

// Work done later on a thread of its own, each piece when its time has come: the replies and
// events that do not go at once. What still waits when it goes is done at once.
class LaterWork {
public:
    LaterWork() : thread_([this] { run(); }) {}
    ~LaterWork() {
        {
            std::lock_guard guard(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    LaterWork(const LaterWork&) = delete;
    LaterWork& operator=(const LaterWork&) = delete;

    void add(milliseconds delay, std::function<void()> work) {
        {
            std::lock_guard guard(mutex_);
            waiting_.emplace(Clock::now() + delay, std::move(work));
        }
        wake_.notify_all();
    }
    // Everything still waiting is done now, and what comes later at once.
    void hurry() {
        {
            std::lock_guard guard(mutex_);
            hurrying_ = true;
        }
        wake_.notify_all();
    }
    bool idle() {
        std::lock_guard guard(mutex_);
        return waiting_.empty() && !working_;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (waiting_.empty()) {
                if (stopping_) return;
                wake_.wait(lock);
                continue;
            }
            auto first = waiting_.begin();
            if (!stopping_ && !hurrying_ && first->first > Clock::now()) {
                wake_.wait_until(lock, first->first);
                continue;
            }
            auto work = std::move(first->second);
            waiting_.erase(first);
            working_ = true;
            lock.unlock();
            work();
            work = nullptr;
            lock.lock();
            working_ = false;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<Clock::time_point, std::function<void()>> waiting_;
    bool working_ = false;
    bool hurrying_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// Calls `tick` on the main loop every `interval` until it returns false or this goes.
class Ticker {
public:
    Ticker(milliseconds interval, std::function<bool()> tick) : tick_(std::move(tick)) {
        source_ = g_timeout_add(
            static_cast<guint>(interval.count()),
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Ticker*>(data);
                if (self->tick_()) return G_SOURCE_CONTINUE;
                self->source_ = 0;
                return G_SOURCE_REMOVE;
            },
            this);
    }
    ~Ticker() {
        if (source_ != 0) g_source_remove(source_);
    }
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

private:
    std::function<bool()> tick_;
    guint source_ = 0;
};

// This process's resident memory (the shell and the window's side of the webview), in kB.
long resident_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return -1;
}

std::string argument(const records::InvocationArguments& args, std::string_view key) {
    const auto value = args.find(key);
    return value ? json::parse(*value).get<std::string>() : std::string();
}

template <typename T>
T argument_or(const records::InvocationArguments& args, std::string_view key, T fallback) {
    const auto value = args.find(key);
    return value ? json::parse(*value).get<T>() : fallback;
}

TEST(WindowSoak, MixedInvocationsReloadsAndLateRepliesKeepThePageAnswered) {
    std::fprintf(stderr, "soak: %s\n", keep_cores().c_str());
    const int minutes = environment_number("QUIREVANE_SOAK_MINUTES");
    const int rounds = std::max(4, environment_number("QUIREVANE_SOAK_ROUNDS") > 0
                                       ? environment_number("QUIREVANE_SOAK_ROUNDS")
                                       : 12);
    const auto until = Clock::now() + std::chrono::minutes(minutes);

    TemporaryHome home;
    const std::string compressed = brotli_compressed(soak_page);
    const std::vector<shell::EmbeddedAsset> assets = {{"/index.html", compressed}};
    auto created = shell::WindowShell::create(generate_app_context(assets).value(), shell_options_in(home));
    ASSERT_TRUE(created.has_value()) << created.error();
    auto& shell = **created;

    LaterWork later;
    std::vector<std::thread> dropping;
    long invocations = 0;
    // Once enough rounds ran, every command is answered at once so that the late ones drain.
    bool finishing = false;
    shell.set_own_command_handler([&](const std::string& command, records::InvocationArguments args,
                                      const std::string&, shell::InvokeReply reply) {
        ++invocations;
        const std::string token = argument(args, "token");
        const bool fails = argument_or(args, "fails", false);
        if (finishing) {
            reply(std::unexpected(std::string("the soak is over")));
        } else if (command == "soak_echo") {
            reply(std::string(args.text()));
        } else if (command == "soak_delayed") {
            std::expected<std::string, std::string> result = json({{"token", token}}).dump();
            if (fails) result = std::unexpected("failed " + token);
            later.add(milliseconds(argument_or(args, "ms", 0)),
                      [reply = std::move(reply), result = std::move(result)] { reply(result); });
        } else if (command == "soak_fail") {
            reply(std::unexpected("failed " + token));
        } else if (command == "soak_dropped") {
            // The last holder lets the reply go on another thread without answering.
            dropping.emplace_back([held = std::move(reply)] {});
        } else if (command == "soak_twice") {
            reply(json({{"token", token}}).dump());
            reply(std::unexpected(std::string("a second answer")));
        } else if (command == "soak_mended") {
            // A byte that is not UTF-8 between two letters.
            const std::string broken =
                "a\xff"
                "b";
            if (fails)
                reply(std::unexpected(broken));
            else
                reply("\"" + broken + "\"");
        } else if (command == "soak_event") {
            reply(std::string("null"));
            later.add(milliseconds(argument_or(args, "ms", 0)), [&shell, token] {
                (void)shell.events().emit_to("main", "soak-event", json({{"token", token}}).dump());
            });
        } else if (command == "soak_large") {
            const auto size = argument_or<std::size_t>(args, "size", 2);
            std::string text = "\"" + std::string(size - 2, 'x') + "xz\"";
            later.add(milliseconds(0), [reply = std::move(reply), text = std::move(text)] { reply(text); });
        } else if (command == "soak_held") {
            // Answered once the page that asked has gone.
            later.add(milliseconds(2500), [reply = std::move(reply)] { reply(std::string("\"held\"")); });
        } else {
            reply(std::unexpected("Command " + command + " not found"));
        }
    });

    int rounds_seen = 0;
    long first_round_kb = -1;
    std::vector<std::string> failures;
    std::optional<Ticker> closing;
    shell.events().listen_with_source("soak-round", [&](const std::string& text, const std::string&) {
        for (auto& thread : dropping) thread.join();
        dropping.clear();
        if (finishing) return;
        const json payload = json::parse(text);
        for (const auto& failure : payload["failures"])
            failures.push_back("round " + std::to_string(payload["round"].get<int>()) + ": " +
                               failure.get<std::string>());
        rounds_seen = std::max(rounds_seen, payload["round"].get<int>());
        if (first_round_kb < 0) first_round_kb = resident_kb();
        const bool done = minutes > 0 ? Clock::now() >= until : rounds_seen >= rounds;
        if (!done && failures.size() <= 20) return;
        finishing = true;
        (void)shell.events().emit_to("main", "soak-stop", "null");
        later.hurry();
        // The window closes once every late reply went out.
        closing.emplace(milliseconds(100), [&] {
            if (!later.idle()) return true;
            (void)shell.close_window("main");
            return false;
        });
    });

    // Ends the loop when the page stops reporting: a round takes seconds at most, tens of them on a
    // busy machine.
    bool stalled = false;
    int last_seen = -1;
    Ticker watchdog(std::chrono::seconds(120), [&] {
        if (rounds_seen != last_seen) {
            last_seen = rounds_seen;
            return true;
        }
        stalled = true;
        (void)shell.close_window("main");
        return false;
    });
    ASSERT_TRUE(shell.run().has_value());
    for (auto& thread : dropping) thread.join();

    std::fprintf(stderr, "soak: %d rounds, %d reloads, %ld invocations of the soak's commands\n", rounds_seen,
                 rounds_seen / 3, invocations);
    std::fprintf(stderr, "soak: resident memory %ld kB after the first round, %ld kB at the end\n",
                 first_round_kb, resident_kb());
    EXPECT_FALSE(stalled) << "the page stopped reporting after round " << rounds_seen;
    // The round number lives in the page's session storage: past round 3 the reloaded page went on.
    EXPECT_GE(rounds_seen, minutes > 0 ? 4 : rounds);
    EXPECT_TRUE(failures.empty()) << failures.size()
                                  << " unexpected outcomes, the first: " << failures.front();
}

}  // namespace
}  // namespace quirevane::window_tests
