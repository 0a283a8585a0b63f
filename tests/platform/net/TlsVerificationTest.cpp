#include "platform/net/URLConnection.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>

using namespace vx::platform::net;

namespace {

// A TLS server on loopback presenting a self-signed certificate for 127.0.0.1, for one connection.
class SelfSignedServer {
public:
    SelfSignedServer() {
        key_.reset(EVP_EC_gen("P-256"));
        cert_.reset(X509_new());
        X509* cert = cert_.get();
        // The version field counts from zero, so 2 makes an X.509 v3 certificate.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        // The certificate is valid from now for 3600 seconds.
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key_.get());
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer equals subject and the certificate is signed with its own key, so it is
        // self-signed and chains to no other certificate.
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key_.get(), EVP_sha256());
        ctx_.reset(SSL_CTX_new(TLS_server_method()));
        SSL_CTX_use_certificate(ctx_.get(), cert);
        SSL_CTX_use_PrivateKey(ctx_.get(), key_.get());

        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port stays 0 from value initialisation, so the kernel picks a free port, read back
        // by getsockname.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The thread handles exactly one connection. Only a completed handshake gets the fixed
        // response.
        thread_ = std::thread([this] {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                return;
            SSL* ssl = SSL_new(ctx_.get());
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                // Content-Length 6 matches "secret", and sizeof minus 1 leaves out the terminating
                // null.
                const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecret";
                SSL_write(ssl, answer, sizeof answer - 1);
            }
            SSL_free(ssl);
            ::close(fd);
        });
    }
    // Shutting the listener down wakes a thread still blocked in accept, so the join cannot hang
    // when no client connected.
    ~SelfSignedServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> cert_{nullptr, &X509_free};
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx_{nullptr, &SSL_CTX_free};
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

} // namespace

TEST(TlsVerification, AnUntrustedCertificateIsRefused) {
    SelfSignedServer server;
    URLResponse response;
    vx::platform::foundation::Error error;
    const auto body = URLConnection::sendSynchronousRequest(URLRequest(server.url()), &response, &error);
    EXPECT_FALSE(body);
    EXPECT_EQ(error.code, -1202);
    // No response arrived before the refusal, so the status stays 0.
    EXPECT_EQ(response.statusCode, 0);
}
