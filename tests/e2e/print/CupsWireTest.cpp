/*
 * Drives CupsPrintBackend against FakeIppServer on loopback and inspects the IPP requests the fake
 * recorded. A backend is built from host, port and 5.0 and is asked to submit a PrintJob, which
 * carries either a file path or inline data. The first test checks that Create-Job carries the
 * options derived from PrintInfo and that Send-Document carries the job id, the format, the name
 * and the exact bytes. The other tests cover the choice of printer when no default is set, the
 * NoPrinter error and a refused Create-Job.
 */
#include "FakeIppServer.hpp"
#include "common/TempFolder.hpp"
#include "platform/print/CupsPrintBackend.hpp"

#include <gtest/gtest.h>

namespace vx::platform::print {
namespace {

using tests::FakeIppServer;

// Returns the first recorded request with the given operation, or nullptr. The pointer points into
// the vector passed in, so callers keep a copy of requests() alive while they read through the
// pointer; where the vector is a temporary, the result is only tested against null.
const FakeIppServer::Request* find(const std::vector<FakeIppServer::Request>& requests, ipp_op_t op) {
    for (const auto& r : requests)
        if (r.operation == op)
            return &r;
    return nullptr;
}

TEST(CupsWire, JobsReachTheDefaultPrinterWithTheirOptionsAndExactBytes) {
    tests::TempFolder files;
    // Each value of i*7 is truncated to a char. Because 7 is odd, the bytes cycle through all 256
    // values, including zero and non-ASCII bytes, so any change to the bytes in transit shows up.
    std::string pdfBytes = "%PDF-1.4\n";
    for (int i = 0; i < 20000; ++i)
        pdfBytes += static_cast<char>(i * 7);
    const std::string pdf = files.write("manual.pdf", pdfBytes);

    PrintJob file;
    file.info = {"manual.pdf", PrintInfo::OutputType::General, PrintInfo::Duplex::LongEdge};
    file.file = pdf;
    file.documentFormat = "application/pdf";
    PrintJob photo;
    photo.info = {"beach.jpg", PrintInfo::OutputType::Photo, PrintInfo::Duplex::None};
    photo.file = files.write("beach.jpg", "\xFF\xD8\xFF\xE0 jpeg");
    photo.documentFormat = "image/jpeg";
    PrintJob text;
    text.info = {"Help page", PrintInfo::OutputType::Grayscale, PrintInfo::Duplex::ShortEdge};
    text.data = "Help\nRead this.";
    text.documentFormat = "text/plain";

    // Expected mappings: LongEdge gives two-sided-long-edge, None gives one-sided and ShortEdge
    // gives two-sided-short-edge. Photo adds print-quality high, Grayscale adds print-color-mode
    // monochrome, and General adds neither. An empty expectation means the attribute must be
    // absent, which is how the lookups below treat a missing key.
    const struct {
        const char* name;
        const PrintJob& job;
        std::string sides;
        std::string quality;
        std::string colour;
        std::string documentName;
        std::string bytes;
    } cases[] = {
        {"pdf", file, "two-sided-long-edge", "", "", "manual.pdf", pdfBytes},
        {"photo", photo, "one-sided", "high", "", "beach.jpg", "\xFF\xD8\xFF\xE0 jpeg"},
        {"text", text, "two-sided-short-edge", "", "monochrome", "Help page", "Help\nRead this."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case keeps requests() limited to that case's exchange, so find
        // cannot pick up a previous case's request.
        FakeIppServer server;
        CupsPrintBackend backend("127.0.0.1", server.port(), 5.0);
        foundation::Error error;
        const auto jobId = backend.submit(c.job, error);
        ASSERT_TRUE(jobId) << error.localizedDescription();
        // The id the backend returns must be the one the fake assigned, and it must come back as
        // job-id in Send-Document.
        EXPECT_EQ(*jobId, 42);

        const auto requests = server.requests();
        const auto* create = find(requests, IPP_OP_CREATE_JOB);
        const auto* send = find(requests, IPP_OP_SEND_DOCUMENT);
        ASSERT_TRUE(create && send);
        // With a default printer set, the printer-uri names that queue, here Office.
        EXPECT_NE(create->attributes.at("printer-uri").find("/printers/Office"), std::string::npos);
        EXPECT_EQ(create->attributes.at("job-name"), c.job.info.jobName);
        EXPECT_EQ(create->attributes.at("sides"), c.sides);
        EXPECT_EQ(create->attributes.count("print-quality") ? create->attributes.at("print-quality") : "",
                  c.quality);
        EXPECT_EQ(create->attributes.count("print-color-mode") ? create->attributes.at("print-color-mode")
                                                               : "",
                  c.colour);
        EXPECT_EQ(send->attributes.at("job-id"), "42");
        EXPECT_EQ(send->attributes.at("document-format"), c.job.documentFormat);
        EXPECT_EQ(send->attributes.at("document-name"), c.documentName);
        EXPECT_EQ(send->attributes.at("last-document"), "true");
        EXPECT_EQ(send->document, c.bytes);
    }
}

TEST(CupsWire, WithoutADefaultTheFirstPrinterIsUsedAndWithoutAnyTheErrorSaysSo) {
    tests::TempFolder files;
    PrintJob job;
    job.info.jobName = "a.pdf";
    job.file = files.write("a.pdf", "%PDF-1.4");
    job.documentFormat = "application/pdf";
    {
        FakeIppServer server;
        // With no default printer, the first listed printer is used: Lab, not Hall.
        server.defaultPrinter.reset();
        server.printers = {"Lab", "Hall"};
        CupsPrintBackend backend("127.0.0.1", server.port(), 5.0);
        foundation::Error error;
        EXPECT_EQ(backend.destination(error), "Lab");
        ASSERT_TRUE(backend.submit(job, error)) << error.localizedDescription();
        const auto requests = server.requests();
        const auto* create = find(requests, IPP_OP_CREATE_JOB);
        ASSERT_TRUE(create);
        EXPECT_NE(create->attributes.at("printer-uri").find("/printers/Lab"), std::string::npos);
    }
    {
        FakeIppServer server;
        server.defaultPrinter.reset();
        // With no printers at all, submit fails with NoPrinter before any Create-Job is sent.
        server.printers.clear();
        CupsPrintBackend backend("127.0.0.1", server.port(), 5.0);
        foundation::Error error;
        EXPECT_FALSE(backend.submit(job, error));
        EXPECT_EQ(error.code, NoPrinter);
        EXPECT_FALSE(find(server.requests(), IPP_OP_CREATE_JOB));
    }
}

TEST(CupsWire, ARefusedJobIsReportedAndNoDocumentIsSent) {
    tests::TempFolder files;
    FakeIppServer server;
    // The fake refuses Create-Job, so the backend must report JobRefused and stop before
    // Send-Document.
    server.createJobStatus = IPP_STATUS_ERROR_NOT_AUTHORIZED;
    CupsPrintBackend backend("127.0.0.1", server.port(), 5.0);
    PrintJob job;
    job.info.jobName = "a.pdf";
    job.file = files.write("a.pdf", "%PDF-1.4");
    job.documentFormat = "application/pdf";
    foundation::Error error;
    EXPECT_FALSE(backend.submit(job, error));
    EXPECT_EQ(error.code, JobRefused);
    EXPECT_FALSE(find(server.requests(), IPP_OP_SEND_DOCUMENT));
}

} // namespace
} // namespace vx::platform::print
