#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "test_certificate_authority.hpp"

namespace quirevane::test_support {

// How the fake update server sends the package.
enum class PackageDelivery {
    WithLength,     // Content-Length declared, sent in the pieces given (fractions of the whole)
    WithoutLength,  // chunked transfer, no length declared
    Stalling,       // Content-Length declared, half sent, then nothing until the server stops
};

// An update server over HTTPS on 127.0.0.1 (a free port, or the one given) with a certificate of
// its own test authority: the version document at /release/quirevane/latest.json and one package
// at /packages/quirevane.zip.
class FakeUpdateServer {
public:
    FakeUpdateServer() : FakeUpdateServer(0) {}
    // On `port` (0: any free one); throws, naming the port, when it is taken.
    explicit FakeUpdateServer(int port);
    ~FakeUpdateServer();
    FakeUpdateServer(const FakeUpdateServer&) = delete;
    FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

    std::string document_url() const;
    std::string package_url() const;
    // The authority a client must trust to reach this server.
    std::filesystem::path authority_certificate() const { return authority_.authority_certificate(); }

    void set_document(std::string json_text);
    // `pieces_percent`: the share of the package each piece carries, in per cent of its length;
    // the pieces are sent 100 ms apart.
    void set_package(std::string bytes, PackageDelivery delivery = PackageDelivery::WithLength,
                     std::vector<int> pieces_percent = {100});

    int package_requests() const;

private:
    struct Serving;

    TestCertificateAuthority authority_;
    int port_ = 0;
    std::unique_ptr<Serving> serving_;

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::string document_;
    std::string package_;
    PackageDelivery delivery_ = PackageDelivery::WithLength;
    std::vector<int> pieces_percent_{100};
    int package_requests_ = 0;
};

}  // namespace quirevane::test_support
