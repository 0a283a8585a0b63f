#pragma once

#include "platform/foundation/Error.hpp"
#include "platform/print/PrintInfo.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace vx::platform::print {

// One document as it goes to the print service: either a file, read when the job is sent, or
// bytes held here (a web page's text), with its media type.
struct PrintJob {
    PrintInfo info;
    std::filesystem::path file;
    std::string data;
    std::string documentFormat;
    // The document's name for the service: the file's name, else the job name.
    std::string documentName() const { return file.empty() ? info.jobName : file.filename().string(); }
};

// Where jobs go. The answer is the service's job number, or none with the reason in `error`.
class PrintBackend {
public:
    virtual ~PrintBackend() = default;
    virtual std::optional<int> submit(const PrintJob& job, foundation::Error& error) = 0;
};

inline constexpr std::string_view printErrorDomain = "VXPrintErrorDomain";
enum PrintErrorCode {
    PrintServiceUnreachable = 1,
    NoPrinter = 2,
    JobRefused = 3,
    DocumentUnreadable = 4,
    NothingToPrint = 5,
    Busy = 6,
};

inline foundation::Error printError(PrintErrorCode code, std::string description) {
    return foundation::Error::make(std::string(printErrorDomain), code, std::move(description));
}

} // namespace vx::platform::print
