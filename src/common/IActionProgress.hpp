#pragma once

#include <cstdint>

namespace vx {

// Progress of a long job reported by the worker that runs it. Every operation is optional: callers
// ask `answers` first and skip what the receiver does not implement.
class IActionProgress {
public:
    enum Operation : unsigned {
        ProgressFinished = 1u << 0,
        ProgressUpdateCurrentSize = 1u << 1,
        CurrentSize = 1u << 2,
        TotalSize = 1u << 3,
    };

    virtual ~IActionProgress() = default;

    virtual void progressFinished(std::uint32_t /*bytes*/) {}
    virtual void progressUpdateCurrentSize(std::uint64_t /*size*/) {}
    virtual std::uint64_t currentSize() { return 0; }
    virtual std::uint64_t totalSize() { return 0; }

    // The operations this receiver implements; all of them unless a subclass says otherwise.
    virtual unsigned answeredOperations() const {
        return ProgressFinished | ProgressUpdateCurrentSize | CurrentSize | TotalSize;
    }
    bool answers(Operation operation) const { return (answeredOperations() & operation) != 0; }
};

} // namespace vx
