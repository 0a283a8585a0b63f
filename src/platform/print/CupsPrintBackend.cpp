/*
 * Sends print jobs to a CUPS server over IPP with the CUPS client library. submit first checks
 * that the file is readable, then connects with connectTo, which bounds both the connect and each
 * reply wait. It finds a printer with destinationOn (the default, else the first listed), creates
 * a job, streams the document as its single document and finishes it. Any failure after the job
 * exists cancels that job. destination runs only the connect and lookup steps. The unique_ptr
 * aliases close connections and delete IPP responses on every return path.
 */
#include "platform/print/CupsPrintBackend.hpp"

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <memory>

namespace vx::platform::print {
namespace {

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Http = std::unique_ptr<http_t, HttpClose>;
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

// Called when a reply is overdue: give up rather than wait again.
int giveUp(http_t*, void*) {
    // A zero return from the httpSetTimeout callback tells CUPS to stop waiting; a non-zero one
    // would keep it waiting for another period.
    return 0;
}

std::string lastError() {
    const char* text = cupsLastErrorString();
    // Falls back to fixed text when CUPS gives a null or empty message, so error strings are never
    // blank.
    return text && *text ? text : "unknown error";
}

bool succeeded(ipp_status_t status) {
    // Treats every status code up to and including IPP_STATUS_OK_CONFLICTING as success, so
    // replies that are fine apart from ignored, substituted or conflicting attributes are still
    // accepted.
    return status <= IPP_STATUS_OK_CONFLICTING;
}

// Yields a name only for a successful reply that carries a non-empty printer-name. For a printer
// list this is the first match ippFindAttribute finds.
std::optional<std::string> printerNameOf(ipp_t* response) {
    if (!response || !succeeded(ippGetStatusCode(response)))
        return std::nullopt;
    ipp_attribute_t* name = ippFindAttribute(response, "printer-name", IPP_TAG_NAME);
    if (!name)
        return std::nullopt;
    const char* text = ippGetString(name, 0, nullptr);
    return text && *text ? std::optional<std::string>(text) : std::nullopt;
}

std::optional<std::string> askForPrinter(http_t* http, ipp_op_t operation) {
    // cupsDoRequest frees the request itself, so only the response is wrapped.
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-name");
    // A null response, from a lost connection or a timeout, reaches printerNameOf as null and
    // gives none.
    Ipp response(cupsDoRequest(http, request, "/"));
    return printerNameOf(response.get());
}

// Builds the CUPS option array from the PrintInfo. sides is always added; Photo adds print-quality
// 5, the IPP high value, and Grayscale adds monochrome colour mode. The caller owns the array and
// frees it with cupsFreeOptions.
int addJobOptions(const PrintInfo& info, cups_option_t** options) {
    int count = 0;
    const char* sides = info.duplex == PrintInfo::Duplex::LongEdge    ? "two-sided-long-edge"
                        : info.duplex == PrintInfo::Duplex::ShortEdge ? "two-sided-short-edge"
                                                                      : "one-sided";
    count = cupsAddOption("sides", sides, count, options);
    if (info.outputType == PrintInfo::OutputType::Photo)
        count = cupsAddOption("print-quality", "5", count, options);
    if (info.outputType == PrintInfo::OutputType::Grayscale)
        count = cupsAddOption("print-color-mode", "monochrome", count, options);
    return count;
}

// The document's bytes after the job's start; false when they cannot all be read or written.
bool writeDocument(http_t* http, const PrintJob& job, std::string& reason) {
    // In-memory data goes out in one write. Empty data sends nothing and still counts as success.
    if (job.file.empty()) {
        if (!job.data.empty() &&
            cupsWriteRequestData(http, job.data.data(), job.data.size()) != HTTP_STATUS_CONTINUE) {
            reason = lastError();
            return false;
        }
        return true;
    }
    const int fd = ::open(job.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = "cannot read " + job.file.string();
        return false;
    }
    // Reads in 64 KiB chunks, so large files are streamed without being held whole in memory.
    std::array<char, 65536> buffer;
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // A read of 0 bytes is end of file, which is the loop's only successful exit.
        if (n == 0)
            break;
        if (n < 0) {
            reason = "cannot read " + job.file.string();
            ok = false;
            break;
        }
        if (cupsWriteRequestData(http, buffer.data(), static_cast<std::size_t>(n)) != HTTP_STATUS_CONTINUE) {
            reason = lastError();
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

// A job on the named queue with the print info's options; its number, or 0 when refused.
int createJob(http_t* http, const std::string& printer, const PrintInfo& info) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", printer.c_str());
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    if (!info.jobName.empty())
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, info.jobName.c_str());
    cups_option_t* options = nullptr;
    const int count = addJobOptions(info, &options);
    // cupsEncodeOptions2 adds only the options that belong to the given group, so calling it for
    // both the operation and the job group puts each option where it belongs.
    cupsEncodeOptions2(request, count, options, IPP_TAG_OPERATION);
    cupsEncodeOptions2(request, count, options, IPP_TAG_JOB);
    cupsFreeOptions(count, options);
    Ipp response(cupsDoRequest(http, request, ("/printers/" + printer).c_str()));
    if (!response || !succeeded(ippGetStatusCode(response.get())))
        return 0;
    ipp_attribute_t* id = ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER);
    // A successful reply without a job-id gives 0, which submit treats as a refusal, just like a
    // failed reply.
    return id ? ippGetInteger(id, 0) : 0;
}
} // namespace

CupsPrintBackend::CupsPrintBackend(std::string server, int port, double timeoutSeconds)
    : server_(std::move(server)), port_(port), timeout_(timeoutSeconds) {}

std::string CupsPrintBackend::server() const {
    // An empty server falls back to cupsServer() at call time, and a non-positive port to
    // ippPort().
    return server_.empty() ? cupsServer() : server_;
}

int CupsPrintBackend::port() const {
    return port_ > 0 ? port_ : ippPort();
}

namespace {

Http connectTo(const std::string& server, int port, double timeout, foundation::Error& error) {
    // Connects in blocking mode, with the connect wait bounded in milliseconds; for example, 5.0
    // seconds gives 5000.
    Http http(httpConnect2(server.c_str(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                           static_cast<int>(timeout * 1000), nullptr));
    if (!http) {
        error = printError(PrintServiceUnreachable, "The print service at " + server + " cannot be reached.");
        return http;
    }
    // Every later reply wait uses the same timeout, and giveUp ends the wait at its first expiry.
    httpSetTimeout(http.get(), timeout, giveUp, nullptr);
    return http;
}

std::optional<std::string> destinationOn(http_t* http, const std::string& server, foundation::Error& error) {
    // A server that does not answer is not asked a second question.
    const auto unanswered = [] {
        const ipp_status_t status = cupsLastError();
        return status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL;
    };
    auto name = askForPrinter(http, IPP_OP_CUPS_GET_DEFAULT);
    // When the server answered but named no default printer, the printer list is asked for next
    // and its first name is taken.
    if (!name && !unanswered())
        name = askForPrinter(http, IPP_OP_CUPS_GET_PRINTERS);
    if (!name) {
        // The error separates a server that failed to answer (service unavailable or internal
        // error) from one that answered but had no printer.
        error = unanswered() ? printError(PrintServiceUnreachable, "The print service at " + server +
                                                                       " does not answer: " + lastError())
                             : printError(NoPrinter, "No printer is available at " + server + ".");
    }
    return name;
}

} // namespace

std::optional<std::string> CupsPrintBackend::destination(foundation::Error& error) const {
    const std::string host = server();
    Http http = connectTo(host, port(), timeout_, error);
    if (!http)
        return std::nullopt;
    return destinationOn(http.get(), host, error);
}

std::optional<int> CupsPrintBackend::submit(const PrintJob& job, foundation::Error& error) {
    // A named file that cannot be read is refused before any connection is made; in-memory jobs
    // skip this check.
    if (!job.file.empty() && ::access(job.file.c_str(), R_OK) != 0) {
        error = printError(DocumentUnreadable, "cannot read " + job.file.string());
        return std::nullopt;
    }
    const std::string host = server();
    Http http = connectTo(host, port(), timeout_, error);
    if (!http)
        return std::nullopt;
    const auto printer = destinationOn(http.get(), host, error);
    if (!printer)
        return std::nullopt;

    // From here on a job exists on the server, so each failure below cancels it.
    const int jobId = createJob(http.get(), *printer, job.info);
    if (jobId <= 0) {
        error = printError(JobRefused, *printer + ": " + lastError());
        return std::nullopt;
    }
    std::string reason;
    const std::string name = job.documentName();
    // The final argument 1 marks this as the job's last document, so the job holds exactly this
    // one document.
    bool ok = cupsStartDocument(http.get(), printer->c_str(), jobId, name.c_str(), job.documentFormat.c_str(),
                                1) == HTTP_STATUS_CONTINUE;
    if (!ok)
        reason = lastError();
    // The short-circuit keeps writeDocument from running after a failed start, so reason keeps the
    // start's error.
    ok = ok && writeDocument(http.get(), job, reason);
    if (ok && !succeeded(cupsFinishDocument(http.get(), printer->c_str()))) {
        reason = lastError();
        ok = false;
    }
    if (!ok) {
        // The partly sent job is cancelled so it does not stay on the queue. The reported error
        // carries the reason from the step that failed.
        cupsCancelJob2(http.get(), printer->c_str(), jobId, 0);
        error = printError(JobRefused, *printer + ": " + reason);
        return std::nullopt;
    }
    return jobId;
}

} // namespace vx::platform::print
