#include "test_certificate_authority.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace quirevane::test_support {

namespace {

void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("openssl failed: " + command);
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority() {
    const std::string folder = folder_.path().string();
    const std::string key_options = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    write_file(folder_.path() / "server.ext",
               "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
               "subjectAltName=IP:127.0.0.1\n");
    run("cd '" + folder + "' && openssl req -x509" + key_options +
        " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Quirevane Test CA'"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    run("cd '" + folder + "' && openssl req" + key_options +
        " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'");
    run("cd '" + folder +
        "' && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
        " -extfile server.ext -out server.pem");
}

}  // namespace quirevane::test_support
