// Load on the local bridge server, run by hand: 50 intake requests wait for a window that never
// answers while /health is polled, then a burst of 10,000 /health requests. Everything runs over
// 127.0.0.1 against a server started here; the program stops by itself.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/net/curl_handle.hpp"
#include "services/http_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using quirevane::common::CurlEasy;
using quirevane::common::CurlList;

// More than the eight burst clients, because these requests are meant to be held open all at the
// same time while /health is polled.
constexpr int kWaitingIntakes = 50;
constexpr int kBurstRequests = 10'000;
constexpr int kBurstClients = 8;

// No window: events go nowhere and no ready reply ever comes; listeners stay until removed.
class WindowlessBus final : public quirevane::shell::EventBus {
public:
    // Reporting success for an event that goes nowhere lets the server carry on as if a window had
    // been told, so an intake request runs into its wait for the ready reply.
    std::expected<void, std::string> emit_all(std::string_view, std::string) override { return {}; }
    std::expected<void, std::string> emit_to(std::string_view, std::string_view, std::string) override {
        return {};
    }
    quirevane::shell::ListenerId listen(std::string_view, quirevane::shell::EventHandler handler) override {
        return keep(std::move(handler));
    }
    // A one-time listener is stored just like a lasting one: no handler is ever called here, so
    // nothing would trigger its removal, and it stays until unlisten is called with its id.
    quirevane::shell::ListenerId once(std::string_view, quirevane::shell::EventHandler handler) override {
        return keep(std::move(handler));
    }
    // Erasing an id that is not in the map does nothing, so removing a listener twice is harmless.
    void unlisten(quirevane::shell::ListenerId id) override {
        std::lock_guard lock(mutex_);
        listeners_.erase(id);
    }

private:
    // Ids count up from 1 and are not reused after a removal. The id is read while the lock is
    // still held, so two threads registering at once cannot get the same one.
    quirevane::shell::ListenerId keep(quirevane::shell::EventHandler handler) {
        std::lock_guard lock(mutex_);
        listeners_.emplace(++next_, std::move(handler));
        return next_;
    }

    std::mutex mutex_;
    quirevane::shell::ListenerId next_ = 0;
    std::map<quirevane::shell::ListenerId, quirevane::shell::EventHandler> listeners_;
};

// libcurl treats any return value other than the number of bytes offered as a write error, so the
// full size is reported although the body is dropped. Without this callback the bodies would go to
// standard output.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// One client connection, kept alive between requests.
class Client {
public:
    Client() : easy_(curl_easy_init()) {
        curl_easy_setopt(easy_.get(), CURLOPT_WRITEFUNCTION, discard);
        // Longer than the 10-second ready wait the server is given in main, so an intake request
        // held for that whole wait is not cut off by its own client.
        curl_easy_setopt(easy_.get(), CURLOPT_TIMEOUT, 30L);
        // Clients run on several threads at once, and libcurl's signal-based time-outs are not
        // suited to that.
        curl_easy_setopt(easy_.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_.get(), CURLOPT_PROXY, "");
    }

    // The status, 0 when no reply came; `took` is set to the time the request took.
    long get(const std::string& url, Clock::duration& took) { return perform(url, nullptr, took); }

    long post_json(const std::string& url, const std::string& body, Clock::duration& took) {
        return perform(url, &body, took);
    }

private:
    // Both kinds of request go through the same handle, which keeps its options between calls, so
    // each branch sets the method and the header list anew. The time covers the transfer alone,
    // not the setting of options.
    long perform(const std::string& url, const std::string* body, Clock::duration& took) {
        CURL* handle = easy_.get();
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        CurlList headers(curl_slist_append(nullptr, "Content-Type: application/json"));
        if (body) {
            // libcurl keeps this pointer and does not copy the text, so the body must live until
            // the transfer ends; the caller's string does.
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->c_str());
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
        } else {
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
            // The handle holds on to a header list by pointer, so a GET clears it and never refers
            // to the list of an earlier POST.
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
        }
        const auto started = Clock::now();
        const CURLcode code = curl_easy_perform(handle);
        took = Clock::now() - started;
        // Stays 0 when the transfer fails, for example on a time-out or a refused connection, so
        // callers that compare with 200 count those as failures too.
        long status = 0;
        if (code == CURLE_OK) curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    CurlEasy easy_;
};

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace

int main() {
    // Comes before any thread is started, since every Client is made on a thread of its own.
    quirevane::common::initialise_curl();
    WindowlessBus bus;
    quirevane::services::BridgeServer server(
        bus, {.ready_wait = std::chrono::seconds(10), .console = [](std::string_view) {}});
    // Port 0 lets the system pick a free port, so the bench does not clash with a server already
    // running. The chosen port is needed for the base URL, hence binding before serving.
    const auto port = server.bind(0);
    if (!port) {
        fmt::print(stderr, "{}\n", port.error());
        return 1;
    }
    std::thread serving([&] { server.serve(); });
    const std::string base = fmt::format("http://127.0.0.1:{}", *port);

    // Phase 1: intake requests that wait for the whole ready time, /health polled meanwhile.
    std::vector<std::future<long>> intakes;
    const auto intake_start = Clock::now();
    for (int i = 0; i < kWaitingIntakes; ++i) {
        // The async policy gives each request its own thread. With the default policy the calls
        // could be deferred until get() and run one after another. The index is captured by value
        // because the loop goes on changing it.
        intakes.push_back(std::async(std::launch::async, [&base, i] {
            Client client;
            Clock::duration took{};
            return client.post_json(
                base + "/api/urls",
                fmt::format(R"({{"urls":["https://example.com/{}"],"ebook_title":"Load"}})", i), took);
        }));
    }
    // Atomic because main sets it while the poller reads it. The counters below are plain
    // variables: the poller alone writes them, and main reads them after the join.
    std::atomic<bool> intakes_done = false;
    Clock::duration slowest_poll{};
    int polls = 0;
    int failed_polls = 0;
    std::thread poller([&] {
        Client client;
        while (!intakes_done) {
            Clock::duration took{};
            if (client.get(base + "/health", took) != 200) ++failed_polls;
            slowest_poll = std::max(slowest_poll, took);
            ++polls;
            // The pause follows the answer, so there are fewer than 50 polls a second; over a
            // 10-second wait that makes at most about 500.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    int answered = 0;
    // get() blocks until that request is done, so the loop ends when the last intake has its
    // answer, whatever the order they finish in.
    for (auto& intake : intakes) answered += intake.get() == 200 ? 1 : 0;
    intakes_done = true;
    poller.join();
    fmt::print("phase 1: {}/{} intake requests answered 200 after {:.1f} s without a window\n", answered,
               kWaitingIntakes, std::chrono::duration<double>(Clock::now() - intake_start).count());
    fmt::print("         /health polled {} times meanwhile ({} failed), slowest answer {:.2f} ms\n", polls,
               failed_polls, milliseconds(slowest_poll));

    // Phase 2: a burst of /health requests from a few keep-alive clients.
    std::atomic<int> next{0};
    std::atomic<int> burst_failures{0};
    // One slot per client, sized before the threads start, so each thread writes its own element
    // without a lock and the vector never reallocates under them.
    std::vector<Clock::duration> slowest(kBurstClients);
    const auto burst_start = Clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kBurstClients; ++c) {
        clients.emplace_back([&, c] {
            Client client;
            while (next.fetch_add(1) < kBurstRequests) {
                Clock::duration took{};
                if (client.get(base + "/health", took) != 200) ++burst_failures;
                slowest[c] = std::max(slowest[c], took);
            }
        });
    }
    for (auto& client : clients) client.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - burst_start).count();
    fmt::print(
        "phase 2: {} /health requests in {:.2f} s: {:.0f} requests per second, {} failed, slowest {:.2f} "
        "ms\n",
        kBurstRequests, seconds, kBurstRequests / seconds, burst_failures.load(),
        milliseconds(*std::max_element(slowest.begin(), slowest.end())));

    // Stopping must come before the join, which waits for serve() to return. A joinable thread
    // destroyed without a join would terminate the program.
    server.stop();
    serving.join();
    // The speeds are printed but not judged: the exit code is 0 when every intake, poll and burst
    // request was answered 200, and 1 otherwise.
    return answered == kWaitingIntakes && failed_polls == 0 && burst_failures == 0 ? 0 : 1;
}
