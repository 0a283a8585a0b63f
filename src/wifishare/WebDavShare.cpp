/*
 * Serves the documents folder read-only. The constructor configures and starts the server, and the
 * destructor stops it. For each GET or HEAD, DocumentsHandler maps the target to a file and passes
 * it through servable before handing the target to the context's document response.
 */
#include "wifishare/WebDavShare.hpp"

#include "common/FileManagerUtil.hpp"
#include "common/FileOpertion.hpp"
#include "webserver/core/HTTPRequestHandler.hpp"
#include "webserver/core/HTTPServer.hpp"

#include <filesystem>

namespace vx {

namespace {

namespace fs = std::filesystem;

// Plain file reads of the documents folder, minus what the share's passwords would guard.
class DocumentsHandler : public HTTPRequestHandler {
public:
    std::unique_ptr<HTTPRequestExchange> handleRequest(HTTPRequestHead& head) override {
        if (head.method != "GET" && head.method != "HEAD")
            return nullptr;
        // The target is copied into the lambda, so the lambda does not refer to head.
        return HTTPRequestExchange::responding(
            [target = head.target](HTTPRequestContext& context) -> std::shared_ptr<HTTPResponse> {
                const auto file = context.filePathForURI(target);
                // No file for the target, or a file that servable refuses, yields null.
                if (!file || !servable(*file))
                    return nullptr;
                return context.documentResponse(target);
            });
    }

private:
    static bool servable(const fs::path& file) {
        std::error_code ec;
        // The documents folder is resolved so that the relative comparison below works on resolved
        // paths.
        const fs::path documents = fs::weakly_canonical(FileOpertion::applicationDocumentsDirectory(), ec);
        const fs::path relative = file.lexically_relative(documents);
        // Outside the folder: with documents at /d, the file /x/y gives "../x/y", and that is
        // refused.
        if (relative.empty() || *relative.begin() == "..")
            return false;
        // Only the first segment is checked, so "System/a.txt" is refused.
        if (*relative.begin() == "System")
            return false;
        // Every prefix is tested: "a/b/c.txt" checks "a", then "a/b", then "a/b/c.txt", so a
        // locked folder hides everything beneath it.
        fs::path walked = documents;
        for (const auto& part : relative) {
            walked /= part;
            if (FileManagerUtil::isPasswordFile(walked.string()))
                return false;
        }
        return true;
    }
};

} // namespace

WebDavShare::WebDavShare(IWifiShare* delegate, std::uint16_t port, std::optional<std::string> interface)
    : WiFiShareBase(delegate), requestedPort_(port), interface_(std::move(interface)) {
    initAndStart();
}

WebDavShare::~WebDavShare() {
    stopHttpServer();
}

void WebDavShare::initHttpServer() {
    // Later calls keep the server that already exists.
    if (webServer_)
        return;
    webServer_ = HTTPServer::create();
    webServer_->setPort(requestedPort_);
    webServer_->setInterface(interface_);
    webServer_->setDocumentRoot(FileOpertion::applicationDocumentsDirectory());
    webServer_->setRequestHandlerFactory(HTTPServer::requestHandlerOf<DocumentsHandler>());
}

void WebDavShare::startHttpServer() {
    if (webServer_ && !webServer_->isRunning())
        webServer_->start();
}

void WebDavShare::stopHttpServer() {
    if (webServer_ && webServer_->isRunning())
        webServer_->stop();
}

bool WebDavShare::isRunning() const {
    return webServer_ && webServer_->isRunning();
}

std::uint16_t WebDavShare::port() const {
    return webServer_ ? webServer_->listeningPort() : 0;
}

} // namespace vx
