/*
 * Runs the share's main server, which serves the bundled "docroot" and gives each connection a
 * UHTTPConnection. It can also set the "_http._tcp." service type. A start clears leftovers of
 * earlier runs and records any failure for portTaken. A stop clears the temporary folder and tells
 * the delegate. Going to the background also forgets zip jobs, logins and clients.
 */
#include "wifishare/WiFiShare.hpp"

#include "common/FileOpertion.hpp"
#include "common/TempDirectoryUtil.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "webserver/core/HTTPServer.hpp"
#include "webserver/socket/AsyncSocket.hpp"
#include "wifishare/ShareClients.hpp"
#include "wifishare/ShareZipJobs.hpp"
#include "wifishare/UHTTPConnection.hpp"

#include <cerrno>

namespace vx {

WiFiShare::WiFiShare(IWifiShare* delegate, std::uint16_t port, std::optional<std::string> interface,
                     bool publish)
    : WiFiShareBase(delegate), requestedPort_(port), interface_(std::move(interface)), publish_(publish) {
    initAndStart();
}

WiFiShare::~WiFiShare() {
    stopHttpServer();
    // Cancels every zip job after the server stops, downloads under way included.
    ShareZipJobs::cancelAll();
}

std::filesystem::path WiFiShare::documentRoot() {
    return platform::foundation::ApplicationHome::resources() / "docroot";
}

void WiFiShare::initHttpServer() {
    if (webServer_)
        return;
    webServer_ = HTTPServer::create();
    webServer_->setPort(requestedPort_);
    webServer_->setInterface(interface_);
    webServer_->setDocumentRoot(documentRoot().string());
    if (publish_)
        webServer_->setType(std::string("_http._tcp."));
    webServer_->setRequestHandlerFactory(HTTPServer::requestHandlerOf<UHTTPConnection>());
}

void WiFiShare::startHttpServer() {
    // Does nothing without a server or while it runs, so leftovers are never removed under a
    // running server.
    if (!webServer_ || webServer_->isRunning())
        return;
    // Leftovers of a run that ended without a clean quit: archives and half-received uploads.
    FileOpertion::removeTempDirectory();
    TempDirectoryUtil::deleteHttpServerDirectory();
    platform::foundation::Error failure;
    // A success clears the failure of an earlier attempt; a failure is kept for portTaken.
    if (webServer_->start(&failure))
        startFailure_.reset();
    else
        startFailure_ = std::move(failure);
    // Nothing posts upload progress; the observer is kept as the counterpart of stopHttpServer's.
    progressObserver_ = platform::foundation::ScopedObserver(
        std::string(UploadFileProgress), nullptr, [](const platform::foundation::Notification&) {});
    // The delegate reloads after every start attempt, whether or not it succeeded.
    if (delegate_)
        delegate_->reloadData();
}

void WiFiShare::stopHttpServer() {
    if (!webServer_ || !webServer_->isRunning())
        return;
    // The temporary folder is removed while the server is still running, before it stops.
    FileOpertion::removeTempDirectory();
    webServer_->stop();
    if (delegate_)
        delegate_->reloadData();
    progressObserver_ = {};
}

bool WiFiShare::isRunning() const {
    return webServer_ && webServer_->isRunning();
}

bool WiFiShare::portTaken() const {
    // True only when the last start failed with the POSIX error EADDRINUSE; before any start it is
    // false.
    return startFailure_ && startFailure_->domain == AsyncSocket::POSIXErrorDomain &&
           startFailure_->code == EADDRINUSE;
}

std::uint16_t WiFiShare::port() const {
    return webServer_ ? webServer_->listeningPort() : 0;
}

std::string WiFiShare::urlText() {
    const auto host = address();
    if (!host || host->empty() || !isRunning())
        return {};
    return "http://" + *host + ":" + std::to_string(port());
}

void WiFiShare::enterBackground() {
    // The delegate is cleared first, so the reloadData call that stopHttpServer makes reaches no
    // delegate.
    setDelegate(nullptr);
    stopHttpServer();
    // These steps run even when the server was already stopped, since stopHttpServer returns early
    // in that case.
    ShareZipJobs::removeAll();
    removeAllLoginGuid();
    ShareClients::removeAll();
    TempDirectoryUtil::deleteHttpServerDirectory();
}

void WiFiShare::enterForeground(IWifiShare* delegate) {
    setDelegate(delegate);
    // Starting again is a no-op when the server is still running.
    startHttpServer();
}

} // namespace vx
