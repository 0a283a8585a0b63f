#pragma once

#include "platform/print/PrintJob.hpp"

#include <string>

namespace vx::platform::print {

// Jobs to the default destination of a CUPS server over IPP. Every wait on the server is bounded:
// connecting, and each reply, give up after `timeoutSeconds`, so a missing or stuck server ends in
// an error and never blocks the caller for long. Documents are streamed from their file; nothing
// goes through a shell or a command.
class CupsPrintBackend : public PrintBackend {
public:
    // The server the CUPS client set-up names ($CUPS_SERVER, client.conf, else the local socket),
    // or the given host (or socket path) and port. The set-up is read when a job or a question goes
    // out, not here: a program that never prints never loads the CUPS library.
    explicit CupsPrintBackend(std::string server = {}, int port = 0, double timeoutSeconds = 5.0);

    std::optional<int> submit(const PrintJob& job, foundation::Error& error) override;

    // The destination jobs would go to: the server's default printer, else its first; none with
    // the reason when the server or a printer cannot be reached.
    std::optional<std::string> destination(foundation::Error& error) const;

    // The host (or socket path) and port jobs go to.
    std::string server() const;
    int port() const;

private:
    std::string server_;
    int port_;
    double timeout_;
};

} // namespace vx::platform::print
