/*
 * Runs the fixture's server with a handler that answers "ok" and guards paths under "/secret" with
 * Basic or Digest authentication, switched by a static flag that each test sets. Raw requests go
 * out on fresh connections, and the Digest nonce is read from a 401 challenge with a regex. The
 * tests cover taking the Authorization field apart, which Basic credentials pass, the exact Digest
 * challenge, single use of each nonce count, nonces bound to the server that issued them, the
 * nonce store's expiry and size bound, and credentials kept out of the log.
 */
#include "HTTPServerFixture.hpp"

#include "webserver/core/HSData.hpp"
#include "webserver/core/HTTPAuthenticationRequest.hpp"
#include "webserver/core/HTTPDigestNonces.hpp"
#include "webserver/logging/HSLog.hpp"

#include <mutex>
#include <regex>

using namespace vx;
using vx::test::HTTPTestClient;

namespace {

// The password holds a colon and a non-ASCII letter. Because "alice:" plus this password is
// accepted, the server must split the user from the password at the first colon and compare the
// remaining bytes as sent.
constexpr const char* alicePassword = "wonder:land é";

// Answers "ok"; protects "/secret/..." with the scheme the test picks; one user.
class AuthHandler : public HTTPRequestHandler {
public:
    // The server's factory makes the handler instances, so the scheme is switched through this
    // shared flag. It is atomic because the test thread writes it while handler code reads it.
    static inline std::atomic<bool> digest{true};

    // Only GET and HEAD get an exchange; for any other method nullptr is returned and the server
    // answers by itself.
    std::unique_ptr<HTTPRequestExchange> handleRequest(HTTPRequestHead& head) override {
        if (head.method != "GET" && head.method != "HEAD")
            return nullptr;
        return HTTPRequestExchange::responding([](HTTPRequestContext&) {
            return std::make_shared<HTTPDataResponse>(Bytes{'o', 'k'});
        });
    }
    // A prefix test, so "/secretive" is protected too, while "/open" is not.
    bool isPasswordProtected(const std::string& path) override { return path.starts_with("/secret"); }
    bool useDigestAccessAuthentication() override { return digest; }
    // Only "alice" has a password. nullopt for every other name must end in 401, as the "bob"
    // cases check.
    std::optional<std::string> passwordForUser(const std::string& username) override {
        if (username == "alice")
            return alicePassword;
        return std::nullopt;
    }
};

// Hashes the string's raw bytes (é as its UTF-8 bytes) and gives lowercase hex, the form Digest's
// hashes and response take.
std::string md5Hex(const std::string& text) {
    return HSData::hexStringValue(
        HSData::md5Digest({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
}

std::string base64(const std::string& text) {
    return HSData::base64Encoded({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Builds an Authorization value the way a client answers a qop=auth challenge: HA1 =
// MD5(user:realm:password), HA2 = MD5(method:uri), response = MD5(HA1:nonce:nc:cnonce:auth:HA2).
// The defaults are a right answer except nonce, which a test fills from a challenge. Changing any
// other field leaves a response the server's own computation will not match.
struct DigestAnswer {
    std::string user = "alice", password = alicePassword, realm = "Vantorilex", method = "GET";
    std::string uri = "/secret/a", nonce, nc = "00000001", cnonce = "0a4f113b";

    std::string header() const {
        const auto ha1 = md5Hex(user + ":" + realm + ":" + password);
        const auto ha2 = md5Hex(method + ":" + uri);
        // The literal "auth" here is the qop, which must match the qop=auth sent in the field
        // below.
        const auto response = md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
        return "Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce + "\", uri=\"" +
               uri + "\", qop=auth, nc=" + nc + ", cnonce=\"" + cnonce + "\", response=\"" + response + "\"";
    }
};

class HTTPAuthenticationTest : public vx::test::HTTPServerFixture {
protected:
    // digest is reset to true because the flag is static and a Basic test would otherwise leak
    // into the next test.
    void SetUp() override {
        HTTPServerFixture::SetUp();
        AuthHandler::digest = true;
        server->setRequestHandlerFactory(HTTPServer::requestHandlerOf<AuthHandler>());
    }

    // Each call opens its own connection, so each request is alone on it; toPort 0 means the
    // fixture's server.
    std::optional<HTTPTestClient::Response> get(const std::string& target,
                                                const std::optional<std::string>& authorization,
                                                std::uint16_t toPort = 0) {
        HTTPTestClient client(toPort ? toPort : port);
        std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\n";
        if (authorization)
            request += "Authorization: " + *authorization + "\r\n";
        return client.request(request + "\r\n");
    }

    // The nonce of a fresh challenge.
    std::string challengeNonce(std::uint16_t toPort = 0) {
        // A protected path asked for without credentials draws a 401 whose challenge carries a
        // fresh nonce.
        auto response = get("/secret/a", std::nullopt, toPort);
        // An empty nonce stands for no answer or no challenge; callers check its size or
        // emptiness.
        if (!response || !response->field("www-authenticate"))
            return {};
        std::smatch match;
        const std::string field = *response->field("www-authenticate");
        // When the field holds no nonce="..." the match is empty and match[1] converts to an empty
        // string.
        std::regex_search(field, match, std::regex("nonce=\"([^\"]*)\""));
        return match[1];
    }
};

} // namespace

TEST(HTTPAuthenticationRequestTest, TakesTheAuthorizationFieldApart) {
    // Builds a request from raw text through HTTPMessage, then takes its Authorization field
    // apart.
    auto parse = [](const std::string& value) {
        HTTPMessage request;
        request.appendData("GET / HTTP/1.1\r\nAuthorization: " + value + "\r\n\r\n");
        return HTTPAuthenticationRequest(request);
    };
    // Quoted and unquoted values, and a uri containing '?' and '=', check that each value is cut
    // at its own quotes or comma.
    const auto digest = parse("Digest username=\"bob\", realm=\"r\", cnonce=\"cn\", nonce=\"n1\", "
                              "uri=\"/a?b=c\", qop=\"auth\", nc=0000000a, response=\"abc\"");
    EXPECT_TRUE(digest.isDigest());
    EXPECT_FALSE(digest.isBasic());
    EXPECT_EQ(digest.username(), "bob");
    EXPECT_EQ(digest.realm(), "r");
    // "nonce=" also ends "cnonce=", which comes first here.
    EXPECT_EQ(digest.nonce(), "n1");
    EXPECT_EQ(digest.cnonce(), "cn");
    EXPECT_EQ(digest.uri(), "/a?b=c");
    EXPECT_EQ(digest.qop(), "auth");
    EXPECT_EQ(digest.nc(), "0000000a");
    EXPECT_EQ(digest.response(), "abc");

    // The scheme name is matched without regard to case, the spaces after it are skipped, and
    // trailing spaces are cut from the credentials.
    const auto basic = parse("bAsIc   YWxpY2U6eA==  ");
    EXPECT_TRUE(basic.isBasic());
    EXPECT_EQ(basic.base64Credentials(), "YWxpY2U6eA==");
    // "Basic" without credentials is not Basic, and an unknown scheme is neither Basic nor Digest.
    EXPECT_FALSE(parse("Basic").isBasic());
    EXPECT_FALSE(parse("Bearer abc").isBasic());
    EXPECT_FALSE(parse("Bearer abc").isDigest());

    // An unquoted value runs to the next comma or the end. A space inside it makes it nullopt, as
    // does a missing name, while "nc=" gives an empty string.
    struct Case {
        const char* header;
        std::optional<std::string> nonquoted;
    } cases[] = {
        {"a=1, nc=0001, b=2", "0001"},
        {"a=1, nc=0001", "0001"},
        {"a=1, nc=00 01", std::nullopt},
        {"a=1", std::nullopt},
        {"nc=", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HTTPAuthenticationRequest::nonquotedSubHeaderFieldValue("nc", c.header), c.nonquoted)
            << c.header;
    // A quoted value whose closing quote is missing gives nullopt, not the rest of the text.
    EXPECT_EQ(HTTPAuthenticationRequest::quotedSubHeaderFieldValue("realm", "realm=\"open"), std::nullopt);
}

TEST_F(HTTPAuthenticationTest, BasicAcceptsOnlyTheRightWellFormedCredentials) {
    // Every case below is refused except a right user and password, with the scheme name in either
    // case: wrong, longer or missing password, another user, no colon, empty user and password,
    // text that is no valid Base64, an empty credential, a Digest answer and no field at all.
    AuthHandler::digest = false;
    struct Case {
        std::optional<std::string> authorization;
        int status;
    } cases[] = {
        {"Basic " + base64(std::string("alice:") + alicePassword), 200},
        {"basic " + base64(std::string("alice:") + alicePassword), 200},
        {"Basic " + base64("alice:wonder"), 401},
        {"Basic " + base64(std::string("alice:") + alicePassword + "x"), 401},
        {"Basic " + base64(std::string("bob:") + alicePassword), 401},
        {"Basic " + base64("alice"), 401},
        {"Basic " + base64(":"), 401},
        {"Basic !!!!", 401},
        {"Basic YWxp", 401},
        {"Basic YW=xpY2U6", 401},
        {"Basic " + base64("alice:\xff\xfe"), 401},
        {"Basic ", 401},
        {DigestAnswer{}.header(), 401},
        {std::nullopt, 401},
    };
    for (const auto& c : cases) {
        // Each case uses a fresh connection, so one refusal cannot affect the next case.
        auto response = get("/secret/a", c.authorization);
        ASSERT_TRUE(response) << c.authorization.value_or("none");
        EXPECT_EQ(response->status, c.status) << c.authorization.value_or("none");
        // Every refusal carries the Basic challenge with the realm and an empty body.
        if (c.status == 401) {
            EXPECT_EQ(response->field("www-authenticate"), "Basic realm=\"Vantorilex\"");
            EXPECT_EQ(response->field("content-length"), "0");
        } else {
            EXPECT_EQ(response->body, "ok");
        }
    }
    // Unprotected paths need nothing.
    EXPECT_EQ(get("/open", std::nullopt)->status, 200);
}

// Both requests use the same connection and carry no Host field. The second still gets an answer,
// so a 401 challenge leaves the connection open.
TEST_F(HTTPAuthenticationTest, DigestChallengeIsExactAndTheConnectionStaysUsable) {
    HTTPTestClient client(port);
    auto first = client.request("GET /secret/a HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->statusLine, "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(first->field("content-length"), "0");
    ASSERT_TRUE(first->field("www-authenticate"));
    EXPECT_TRUE(
        std::regex_match(*first->field("www-authenticate"),
                         std::regex("Digest realm=\"Vantorilex\", qop=\"auth\", nonce=\"[0-9a-f]{32}\"")))
        << *first->field("www-authenticate");
    // Every challenge has a nonce of its own.
    auto second = client.request("GET /secret/a HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(second);
    // The realm and qop are fixed, so the two fields can differ only when their nonces differ.
    EXPECT_NE(first->field("www-authenticate"), second->field("www-authenticate"));
}

// One right answer must succeed first. After that, the cases edit a copy of that answer and run in
// order against the same nonce, so each one depends on what the cases before it recorded.
TEST_F(HTTPAuthenticationTest, DigestAcceptsRightAnswersOnceEach) {
    DigestAnswer answer;
    answer.nonce = challengeNonce();
    // A 32-character nonce shows that the challenge was found and parsed.
    ASSERT_EQ(answer.nonce.size(), 32u);

    auto ok = get("/secret/a", answer.header());
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, "ok");

    struct Case {
        const char* what;
        std::function<void(DigestAnswer&)> change;
        int status;
    } cases[] = {
        {"replayed nc", [](DigestAnswer&) {}, 401},
        {"lower nc", [](DigestAnswer& a) { a.nc = "00000000"; }, 401},
        {"wrong password", [](DigestAnswer& a) { a.nc = "00000002", a.password = "wonder"; }, 401},
        {"unknown user", [](DigestAnswer& a) { a.nc = "00000002", a.user = "bob"; }, 401},
        {"unknown nonce", [](DigestAnswer& a) { a.nc = "00000002", a.nonce = std::string(32, 'a'); }, 401},
        {"other uri", [](DigestAnswer& a) { a.nc = "00000002", a.uri = "/secret/b"; }, 401},
        {"nc not hex", [](DigestAnswer& a) { a.nc = "0000000g"; }, 401},
        // A refused answer used up nothing: the next count still works, and only once.
        {"next nc", [](DigestAnswer& a) { a.nc = "00000002"; }, 200},
        {"next nc again", [](DigestAnswer& a) { a.nc = "00000002"; }, 401},
        {"nc skipping ahead", [](DigestAnswer& a) { a.nc = "0000000a"; }, 200},
    };
    // "replayed nc" repeats nc 1, which was just accepted. The field changes are made with nc 2,
    // so only the changed field can cause the refusal. "next nc" then succeeding with 2 shows the
    // refusals recorded nothing. "nc skipping ahead" shows that counts need only rise, not step by
    // one.
    for (const auto& c : cases) {
        DigestAnswer changed = answer;
        c.change(changed);
        // Requests for the other uri go there, so only the field's mismatch is tested.
        auto response = get(changed.uri == "/secret/b" ? "/secret/a" : changed.uri, changed.header());
        ASSERT_TRUE(response) << c.what;
        EXPECT_EQ(response->status, c.status) << c.what;
    }
}

TEST_F(HTTPAuthenticationTest, DigestNonceIsGoodOnlyOnTheServerThatIssuedIt) {
    // A second server with its own handler, listening on loopback, issues the nonce. The fixture's
    // server must refuse it, and the issuing server must accept the same answer.
    auto other = HTTPServer::create();
    other->setRequestHandlerFactory(HTTPServer::requestHandlerOf<AuthHandler>());
    other->setInterface("loopback");
    ASSERT_TRUE(other->start());
    DigestAnswer answer;
    answer.nonce = challengeNonce(other->listeningPort());
    ASSERT_FALSE(answer.nonce.empty());
    EXPECT_EQ(get("/secret/a", answer.header())->status, 401);
    EXPECT_EQ(get("/secret/a", answer.header(), other->listeningPort())->status, 200);
    // The second server is stopped here because its lifetime is not tied to the fixture.
    other->stop();
}

// generate binds a nonce to an owner pointer and a time. check takes the nonce, owner, nc and
// current time. accept records a count. check alone records nothing: nc 6 is accepted again and
// again below, and only accept(nonce, 5) makes 5 a replay. Even nc 0 is a replay, so a count must
// be above the last recorded one, which starts at 0.
TEST(HTTPDigestNoncesTest, NoncesExpireAndCountsOnlyRise) {
    HTTPDigestNonces nonces;
    const auto start = HTTPDigestNonces::Clock::now();
    int owner = 0, otherOwner = 0;
    const auto nonce = nonces.generate(&owner, start);
    EXPECT_NE(nonces.generate(&owner, start), nonce);
    using Use = HTTPDigestNonces::Use;
    EXPECT_EQ(nonces.check(nonce, &owner, 1, start), Use::accepted);
    // Another owner's pointer finds no nonce at all, so the answer is unknown rather than
    // replayed.
    EXPECT_EQ(nonces.check(nonce, &otherOwner, 1, start), Use::unknown);
    EXPECT_EQ(nonces.check(nonce, &owner, 0, start), Use::replayed);
    nonces.accept(nonce, 5);
    EXPECT_EQ(nonces.check(nonce, &owner, 5, start), Use::replayed);
    EXPECT_EQ(nonces.check(nonce, &owner, 6, start), Use::accepted);
    // Expiry includes its bound: one second before start + lifetime the nonce still counts, and at
    // exactly start + lifetime it is stale.
    const auto late = start + HTTPDigestNonces::lifetime;
    EXPECT_EQ(nonces.check(nonce, &owner, 6, late - std::chrono::seconds(1)), Use::accepted);
    EXPECT_EQ(nonces.check(nonce, &owner, 6, late), Use::stale);
    // A nonce issued later drops the expired ones.
    nonces.generate(&owner, late);
    EXPECT_EQ(nonces.check(nonce, &owner, 6, start), Use::unknown);
    // remove forgets a nonce at once, without waiting for it to expire.
    const auto removed = nonces.generate(&owner, start);
    nonces.remove(removed);
    EXPECT_EQ(nonces.check(removed, &owner, 1, start), Use::unknown);
}

// All nonces are issued at the same instant, so none expire. The first one is gone after maxNonces
// more have been issued, which bounds the list when challenges go unanswered.
TEST(HTTPDigestNoncesTest, UnansweredChallengesDoNotGrowTheListWithoutBound) {
    HTTPDigestNonces nonces;
    int owner = 0;
    const auto now = HTTPDigestNonces::Clock::now();
    const auto first = nonces.generate(&owner, now);
    for (std::size_t i = 0; i < HTTPDigestNonces::maxNonces; ++i)
        nonces.generate(&owner, now);
    EXPECT_EQ(nonces.check(first, &owner, 1, now), HTTPDigestNonces::Use::unknown);
}

namespace {
// Collects each message's text under a mutex, because messages may be logged from threads other
// than the test's. It keeps no formatter.
class TextLogger : public HSLogger {
public:
    std::mutex mutex;
    std::string all;
    void logMessage(const HSLogMessage& m) override {
        std::lock_guard lock(mutex);
        all += m.logMsg + "\n";
    }
    std::shared_ptr<HSLogFormatter> logFormatter() const override { return nullptr; }
    void setLogFormatter(std::shared_ptr<HSLogFormatter>) override {}
};
} // namespace

// A wrong Basic login is refused with 401. Then a GET with a body is refused with 400 while it
// still carries the Authorization field. The log is then searched for the credentials and for the
// field name.
TEST_F(HTTPAuthenticationTest, CredentialsNeverReachTheLog) {
    auto logger = std::make_shared<TextLogger>();
    HSLog::addLogger(logger);
    AuthHandler::digest = false;
    const std::string basic = "Basic " + base64("alice:hunter2secret");
    EXPECT_EQ(get("/secret/a", basic)->status, 401);
    // A request refused before any check (a body on GET) still must not log its fields.
    HTTPTestClient client(port);
    EXPECT_EQ(
        client
            .request("GET /secret/a HTTP/1.1\r\nAuthorization: " + basic + "\r\nContent-Length: 3\r\n\r\nabc")
            ->status,
        400);
    // The log is flushed before the logger is removed, so messages still queued reach it. The
    // mutex is held while reading because a logging thread may have used it.
    HSLog::flushLog();
    HSLog::removeLogger(logger);
    std::lock_guard lock(logger->mutex);
    // Finding "Bad Request" shows the refusals were logged, so an empty log cannot pass the two
    // absence checks.
    EXPECT_NE(logger->all.find("Bad Request"), std::string::npos) << logger->all;
    EXPECT_EQ(logger->all.find(base64("alice:hunter2secret")), std::string::npos) << logger->all;
    EXPECT_EQ(logger->all.find("Authorization"), std::string::npos) << logger->all;
}
