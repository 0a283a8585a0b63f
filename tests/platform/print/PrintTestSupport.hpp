/*
 * A print backend for the print tests. submit either fails with the error held in refusal, or
 * stores a copy of the job together with the document's bytes as they are at that moment. The
 * bytes are read from the job's file when it names one, and otherwise taken from the job's inline
 * data. One mutex covers submit and sent, so the record can be read while jobs arrive from another
 * thread.
 */
#pragma once

#include "platform/print/PrintJob.hpp"

#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

namespace vx::tests {

// A print service that keeps what it is sent, with the document's bytes as they are at sending.
class RecordingPrintBackend : public platform::print::PrintBackend {
public:
    // The job as submitted, plus the bytes gathered when it was submitted, so later changes to the
    // file do not change the record.
    struct Sent {
        platform::print::PrintJob job;
        std::string bytes;
    };

    // Returns a job number on success, or nullopt with error filled in when refusal is set.
    std::optional<int> submit(const platform::print::PrintJob& job,
                              platform::foundation::Error& error) override {
        std::lock_guard lock(mutex_);
        if (refusal) {
            error = *refusal;
            return std::nullopt;
        }
        // The inline data is the default. A non-empty file path replaces it with the whole file
        // read in binary mode. A file that cannot be opened gives an empty string, because the
        // iterators read nothing from a stream that failed to open.
        std::string bytes = job.data;
        if (!job.file.empty()) {
            std::ifstream in(job.file, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        sent_.push_back({job, std::move(bytes)});
        // Job numbers start at 1 and equal the count of stored jobs, so refused submissions use up
        // no number.
        return static_cast<int>(sent_.size());
    }
    // Returns a copy taken under the lock, so callers can keep it while more jobs arrive.
    std::vector<Sent> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

    // When set, every submit fails with this error. nullopt lets jobs through.
    std::optional<platform::foundation::Error> refusal;

private:
    // Mutable so the const sent() can lock it.
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
};

} // namespace vx::tests
