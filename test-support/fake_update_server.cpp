/*
 * Serves a version document and a package over HTTPS on loopback, with control over how the
 * package bytes reach the client. The setters store content under the mutex, and each package
 * request takes its own copy, which a content provider sends after the route handler has returned.
 * A stalled delivery lasts until the destructor raises the stop flag, which is why shutdown has to
 * signal before it joins the serving thread.
 */
#include "fake_update_server.hpp"

#include <httplib.h>
#include <sys/socket.h>

#include <stdexcept>
#include <thread>

#include "loopback_serving.hpp"

namespace quirevane::test_support {

struct FakeUpdateServer::Serving {
    Serving(const std::filesystem::path& certificate, const std::filesystem::path& key)
        : server(certificate.c_str(), key.c_str()) {}
    httplib::SSLServer server;
    std::thread thread;
};

// The certificate files come from authority_, which is declared before serving_ and so is already
// built when Serving reads their paths.
FakeUpdateServer::FakeUpdateServer(int port)
    : serving_(std::make_unique<Serving>(authority_.server_certificate(), authority_.server_key())) {
    httplib::SSLServer& server = serving_->server;
    if (!server.is_valid()) throw std::runtime_error("the fake update server cannot load its certificate");
    server.Get("/release/quirevane/latest.json",
               [this](const httplib::Request&, httplib::Response& response) {
                   std::lock_guard lock(mutex_);
                   response.set_content(document_, "application/json");
               });
    server.Get("/packages/quirevane.zip", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        ++package_requests_;
        // The provider runs after this handler has returned and the lock is gone, so it captures a
        // copy that a later set_package cannot change.
        const std::string package = package_;
        const std::size_t size = package.size();
        if (delivery_ == PackageDelivery::WithoutLength) {
            // With no length declared, the client learns where the body ends only from the closing
            // chunk that done() sends.
            response.set_chunked_content_provider("application/zip",
                                                  [package](std::size_t, httplib::DataSink& sink) {
                                                      sink.write(package.data(), package.size());
                                                      sink.done();
                                                      return true;
                                                  });
            return;
        }
        // Piece boundaries rounded up, so each piece ends at or just past its share.
        std::vector<std::size_t> ends;
        if (delivery_ == PackageDelivery::Stalling) {
            ends = {size / 2};
        } else {
            int percent = 0;
            for (const int share : pieces_percent_) {
                percent += share;
                // Each end is cumulative: 10 bytes in shares of 33, 33 and 34 end at 4, 7 and 10.
                // The cap holds shares that add up to more than 100 to the package size; bytes
                // past the last end are not sent.
                ends.push_back(std::min(size, (size * static_cast<std::size_t>(percent) + 99) / 100));
            }
        }
        const bool stall = delivery_ == PackageDelivery::Stalling;
        response.set_content_provider(
            size, "application/zip",
            [this, package, ends, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                for (const std::size_t end : ends) {
                    // The library may call the provider again with the offset reached so far, so
                    // pieces that are already out are skipped.
                    if (end <= offset) continue;
                    // The pause comes before every piece but the first, and holds no lock, so
                    // other requests are not delayed by it.
                    if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    if (!sink.write(package.data() + offset, end - offset)) return false;
                    offset = end;
                }
                // The declared length stays unmet while the connection is held open. Returning
                // false after the stop then ends the transfer as failed instead of asking for the
                // missing half.
                if (stall) {
                    std::unique_lock lock(mutex_);
                    stopped_.wait(lock, [this] { return stopping_; });
                    return false;
                }
                return true;
            });
    });
    if (port == 0) {
        port_ = serve_on_free_loopback_port(server, serving_->thread, "the fake update server");
        return;
    }
    // Without the shared-port option httplib sets by default, so a port another server holds
    // counts as taken.
    server.set_socket_options([](socket_t socket) {
        // Allows a fixed port to be bound again while old connections of an earlier server are
        // still in TIME_WAIT; a port with an active listener is still refused.
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // Binding comes before the serving thread is started, so a throw here leaves no running thread
    // behind for the members' destruction to trip over.
    if (!server.bind_to_port("127.0.0.1", port))
        throw std::runtime_error("the fake update server cannot listen on 127.0.0.1:" + std::to_string(port) +
                                 ": the port is taken");
    port_ = port;
    start_serving(server, serving_->thread);
}

// The flag is set under the mutex so that a stalled provider cannot miss it between its check and
// its wait.
FakeUpdateServer::~FakeUpdateServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    serving_->server.stop();
    serving_->thread.join();
}

std::string FakeUpdateServer::document_url() const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/release/quirevane/latest.json";
}

std::string FakeUpdateServer::package_url() const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/packages/quirevane.zip";
}

void FakeUpdateServer::set_document(std::string json_text) {
    std::lock_guard lock(mutex_);
    document_ = std::move(json_text);
}

void FakeUpdateServer::set_package(std::string bytes, PackageDelivery delivery,
                                   std::vector<int> pieces_percent) {
    std::lock_guard lock(mutex_);
    package_ = std::move(bytes);
    delivery_ = delivery;
    pieces_percent_ = std::move(pieces_percent);
}

int FakeUpdateServer::package_requests() const {
    std::lock_guard lock(mutex_);
    return package_requests_;
}

}  // namespace quirevane::test_support
