/*
 * Tests the switch from plain talk to TLS between a client AsyncSocket and the server side of its
 * connection, using one self-signed certificate generated per test program run. The certificate
 * and key are written to PEM files; the server settings load both, and the trusting client
 * settings name the certificate as trusted. TLSTest connects each client on its own queue with its
 * own recorder, while the fixture's recorder hears the server sockets. The tests cover an upgrade
 * that carries lines and large data, certificate and name checks, starts that are refused, and
 * writing to a peer that reset.
 */
#include "SocketFixture.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace vx;
using namespace vx::sockettest;

namespace {

// A fresh EC key and a self-signed certificate for "localhost" and 127.0.0.1, as PEM files in a
// temporary folder removed at the end of the test program.
struct TestCertificate {
    std::string folder;
    std::string certificateFile;
    std::string keyFile;

    TestCertificate() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array
        // rather than a string literal.
        char pattern[] = "/tmp/vx-tls-test-XXXXXX";
        folder = ::mkdtemp(pattern);
        certificateFile = folder + "/cert.pem";
        keyFile = folder + "/key.pem";

        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        // A version value of 2 means an X.509 v3 certificate, which is needed to carry the
        // subjectAltName extension added below.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // The certificate is valid from an hour before now until a day after now.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
        // Setting the issuer to the subject makes the certificate self-signed, which is why an
        // untrusting client fails with X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT.
        X509_set_issuer_name(cert, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* names =
            X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        X509_add_ext(cert, names, -1);
        X509_EXTENSION_free(names);
        // Signing comes last, because any change to the certificate after signing would not be
        // covered by the signature.
        X509_sign(cert, key, EVP_sha256());

        FILE* f = std::fopen(certificateFile.c_str(), "w");
        PEM_write_X509(f, cert);
        std::fclose(f);
        f = std::fopen(keyFile.c_str(), "w");
        // A null cipher writes the key unencrypted, so the server can load it without a
        // passphrase.
        PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    // The instance is a function-local static, so this cleanup runs when the test program exits.
    ~TestCertificate() { std::filesystem::remove_all(folder); }
};

// The certificate is built on first use and then shared by every test, and C++ makes that first
// initialisation run only once even across threads.
const TestCertificate& certificate() {
    static TestCertificate instance;
    return instance;
}

AsyncSocketTLSSettings serverSettings() {
    AsyncSocketTLSSettings s;
    s.isServer = true;
    s.certificateChainFile = certificate().certificateFile;
    s.privateKeyFile = certificate().keyFile;
    return s;
}

AsyncSocketTLSSettings trustingClient() {
    AsyncSocketTLSSettings s;
    s.trustedCertificatesFile = certificate().certificateFile;
    return s;
}

} // namespace

class TLSTest : public SocketFixture {
protected:
    // Reports from client sockets go here, kept apart from the server-side reports in the
    // fixture's recorder.
    std::shared_ptr<Recorder> clientRecorder = std::make_shared<Recorder>();
    platform::dispatch::Queue clientQueue = DispatchQueue::create("client");
    // Every client is kept here so that TearDown can detach and close it.
    std::vector<std::shared_ptr<AsyncSocket>> clients;
    std::uint16_t port = 0;

    void SetUp() override { port = listen(); }

    void TearDown() override {
        for (auto& c : clients) {
            // The delegate is cleared before the disconnect, so closing reports nothing into a
            // recorder while the fixture tears down.
            c->setDelegate({}, nullptr);
            c->disconnect();
        }
        SocketFixture::TearDown();
    }

    // A client connected to "localhost" and the server side of its connection.
    std::pair<std::shared_ptr<AsyncSocket>, std::shared_ptr<AsyncSocket>>
    connectPair(const std::shared_ptr<Recorder>& delegate) {
        auto c = AsyncSocket::create(delegate, clientQueue);
        clients.push_back(c);
        Error error;
        EXPECT_TRUE(c->connectToHost("localhost", port, 5, &error)) << error.localizedDescription();
        // Each connect yields one accepted socket, in order, so the newest client's server side is
        // at the same index.
        auto server = accepted(clients.size() - 1);
        // Waits until the client's delegate has recorded the connect, so the tests start from an
        // established connection.
        EXPECT_TRUE(delegate->waitUntil([&] { return !delegate->connectedHost.empty(); }));
        return {c, server};
    }

    // Matches the event anywhere in the recorded list, not only the last one, because later events
    // may already have followed it.
    static bool saw(Recorder& r, const std::string& event) {
        return r.waitUntil(
            [&] { return std::find(r.events.begin(), r.events.end(), event) != r.events.end(); });
    }
};

TEST_F(TLSTest, PlainTalkThenTLSCarriesLinesLargeDataAndTimeouts) {
    auto [client, server] = connectPair(clientRecorder);
    ASSERT_TRUE(server);

    // Requests queued before the TLS start go out plain; the start waits for them.
    server->readDataToData(AsyncSocket::CRLFData(), 5, 1);
    client->writeData(bytesOf("STARTTLS\r\n"), 5, 1);
    client->readDataToData(AsyncSocket::CRLFData(), 5, 1);
    ASSERT_TRUE(saw(*recorder, "read 1"));
    server->writeData(bytesOf("GO\r\n"), 5, 2);
    server->startTLS(serverSettings());
    // A second start is dropped, not run over the secure session (see the comment above).
    server->startTLS(serverSettings()); // a second start is dropped, not run over the secure session
    // The client reads "GO" before it starts TLS, so the line arrives as plain data and is not
    // taken for handshake bytes.
    ASSERT_TRUE(saw(*clientRecorder, "read 1"));
    client->startTLS(trustingClient());
    client->startTLS(trustingClient());
    // Queued behind the start: these travel encrypted.
    client->writeData(bytesOf("one\r\ntw"), 5, 2);
    // "two" is split across two writes; the server's line reads must join it back together after
    // decryption.
    client->writeData(bytesOf("o\r\nthree\r\n"), 5, 3);
    for (long tag : {11, 12, 13})
        server->readDataToData(AsyncSocket::CRLFData(), 5, tag);

    ASSERT_TRUE(saw(*clientRecorder, "secure"));
    ASSERT_TRUE(saw(*recorder, "secure"));
    ASSERT_TRUE(saw(*recorder, "read 13"));
    {
        std::lock_guard lock(recorder->mutex);
        // One plain line followed by three lines that arrived encrypted.
        ASSERT_EQ(recorder->reads.size(), 4u);
        EXPECT_EQ(recorder->reads[0].text, "STARTTLS\r\n");
        EXPECT_EQ(recorder->reads[1].text, "one\r\n");
        EXPECT_EQ(recorder->reads[2].text, "two\r\n");
        EXPECT_EQ(recorder->reads[3].text, "three\r\n");
    }
    EXPECT_TRUE(client->isSecure());
    EXPECT_TRUE(server->isSecure());

    // More than one record's worth each way, read to an exact length.
    constexpr std::size_t size = 1 << 20;
    auto payload = std::make_shared<Bytes>(size);
    for (std::size_t i = 0; i < size; ++i)
        (*payload)[i] = static_cast<std::uint8_t>(i * 31 + i / 4099);
    server->writeData(payload, 10, 20);
    client->readDataToLength(size, 10, 21);
    ASSERT_TRUE(saw(*clientRecorder, "read 21"));
    ASSERT_TRUE(saw(*recorder, "write 20"));
    {
        std::lock_guard lock(clientRecorder->mutex);
        EXPECT_EQ(clientRecorder->reads.back().data.bytes(), *payload);
    }

    // Timeouts keep working on the secure path.
    server->readDataToData(AsyncSocket::CRLFData(), 0.2, 30);
    ASSERT_TRUE(saw(*recorder, "disconnect"));
    EXPECT_EQ(disconnectCode(), AsyncSocket::AsyncSocketReadTimeoutError);
    ASSERT_TRUE(saw(*clientRecorder, "disconnect"));
}

TEST_F(TLSTest, AClientChecksTheCertificateChainAndNameUnlessToldNotTo) {
    struct Case {
        const char* name;
        std::string peerName;
        bool trustTheCertificate;
        bool validates;
        long verifyError; // 0: the session is secured
    };
    const Case cases[] = {
        {"trusted, for the host connected to", "", true, true, 0},
        {"trusted, but for another host", "other.example", true, true, X509_V_ERR_HOSTNAME_MISMATCH},
        {"not trusted", "", false, true, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
        {"checks turned off for this socket", "other.example", false, false, 0},
    };
    std::size_t secured = 0;
    // Each case uses a fresh recorder and connection, while the server-side reads build up in the
    // fixture's recorder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = std::make_shared<Recorder>();
        auto [client, server] = connectPair(r);
        ASSERT_TRUE(server);
        AsyncSocketTLSSettings settings;
        settings.peerName = c.peerName;
        settings.validatesCertificateChain = c.validates;
        if (c.trustTheCertificate)
            settings.trustedCertificatesFile = certificate().certificateFile;
        server->startTLS(serverSettings());
        client->startTLS(settings);
        client->writeData(bytesOf("secret\r\n"), 5, 1);
        server->readDataToData(AsyncSocket::CRLFData(), 5, 100);

        // Waits for the first report after "connect", which is either "secure" or "disconnect".
        ASSERT_TRUE(r->waitUntil([&] { return !r->events.empty() && r->events.back() != "connect"; }));
        if (c.verifyError == 0) {
            ASSERT_TRUE(saw(*r, "write 1"));
            EXPECT_EQ(r->snapshot(), (std::vector<std::string>{"connect", "secure", "write 1"}));
            ++secured;
            // The server's read count grows by one for each case that secured its session.
            ASSERT_TRUE(recorder->waitUntil([&] { return recorder->reads.size() == secured; }));
        } else {
            EXPECT_EQ(r->snapshot(), (std::vector<std::string>{"connect", "disconnect"}));
            std::lock_guard lock(r->mutex);
            ASSERT_TRUE(r->disconnectError);
            EXPECT_EQ(r->disconnectError->domain, AsyncSocket::TLSErrorDomain);
            EXPECT_EQ(r->disconnectError->code, c.verifyError);
        }
    }
    // A refused session delivered nothing to the server.
    for (auto& c : clients)
        drain(*c, clientQueue);
    drain(*listener, delegateQueue);
    std::lock_guard lock(recorder->mutex);
    EXPECT_EQ(recorder->reads.size(), secured);
    for (auto& read : recorder->reads)
        EXPECT_EQ(read.text, "secret\r\n");
}

TEST_F(TLSTest, AStartThatCannotBeSafeClosesTheSocketWithItsReason) {
    struct Case {
        const char* name;
        std::string sentFirst; // by the client, before the server starts TLS
        bool serverHasKey;
        std::string text;
    };
    const Case cases[] = {
        {"server without certificate and key", "", false,
         "A TLS server needs a certificate and a private key in its settings"},
        {"handshake bytes already read as data", "line\r\nextra", true,
         "Invalid TLS transition. Handshake has already been read from socket."},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        auto r = std::make_shared<Recorder>();
        auto [client, server] = connectPair(r);
        ASSERT_TRUE(server);
        // Reading one line leaves "extra" in the server's pre-buffer, which is what makes the
        // later start unsafe.
        if (!c.sentFirst.empty()) {
            server->readDataToData(AsyncSocket::CRLFData(), 5, 1);
            client->writeData(bytesOf(c.sentFirst), 5, 1);
            ASSERT_TRUE(recorder->waitUntil([&] { return recorder->reads.size() == 1; }));
        }
        AsyncSocketTLSSettings settings;
        settings.isServer = true;
        if (c.serverHasKey)
            settings = serverSettings();
        server->startTLS(settings);
        // The disconnect count accumulates across cases, so case i is done once it reaches i + 1.
        ASSERT_TRUE(recorder->waitUntil([&] { return recorder->disconnects == static_cast<int>(i) + 1; }));
        EXPECT_EQ(disconnectCode(), AsyncSocket::AsyncSocketOtherError);
        EXPECT_EQ(disconnectDescription(), c.text);
        EXPECT_FALSE(server->isSecure());
        {
            // Clearing the reads lets the next case wait for exactly one read again.
            std::lock_guard lock(recorder->mutex);
            recorder->reads.clear();
        }
    }
}

TEST_F(TLSTest, WritingToAPeerThatResetRaisesNoSignalAndReportsTheError) {
    auto [client, server] = connectPair(clientRecorder);
    ASSERT_TRUE(server);
    server->startTLS(serverSettings());
    client->startTLS(trustingClient());
    ASSERT_TRUE(saw(*recorder, "secure"));
    ASSERT_TRUE(saw(*clientRecorder, "secure"));
    // With SO_LINGER on and a linger time of zero, closing the socket sends a reset instead of an
    // orderly shutdown. It is set inside performBlock, which runs the block with the socket's
    // descriptor.
    client->performBlock([&socket = client] {
        linger l{1, 0};
        ::setsockopt(socket->socketFD(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    });
    client->setDelegate({}, nullptr);
    client->disconnect();

    // Keeps writing until the reset shows; a SIGPIPE would end the test program instead.
    auto chunk = std::make_shared<const Bytes>(64 * 1024, 'x');
    // 64 chunks of 64 KiB, 4 MiB in all, keep writing after the reset arrives, so a later write
    // meets it.
    for (long tag = 0; tag < 64; ++tag)
        server->writeData(chunk, 10, tag);
    ASSERT_TRUE(saw(*recorder, "disconnect"));
    std::lock_guard lock(recorder->mutex);
    ASSERT_TRUE(recorder->disconnectError);
    // Nothing reads on the server, so the write is what meets the reset.
    EXPECT_EQ(recorder->disconnectError->domain, AsyncSocket::POSIXErrorDomain);
    // The failure reason names write(), showing that the error came from a write and not from a
    // read.
    EXPECT_EQ(recorder->disconnectError->userInfo.at(std::string(AsyncSocket::failureReasonKey)).asString(),
              "Error in write() function");
}
