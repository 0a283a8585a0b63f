/*
 * Appends formatted lines to a log file provided by a file manager, and rolls the file when its
 * size reaches maximumFileSize_ or its age reaches rollingFrequency_. The file is opened lazily on
 * the first message: currentLogFileHandle asks currentLogFileInfo, which reuses the manager's
 * first listed file if it is unarchived and within both limits, and otherwise archives it and has
 * a new one made. Rolling fsyncs, closes and archives the file, so the next message opens a fresh
 * one. Setting changes, rollLogFile and the age timer run on the hub's logging queue.
 */
#include "webserver/logging/HSFileLogger.hpp"

#include "webserver/logging/HSLog.hpp"
#include "webserver/logging/HSLogFileFormatterDefault.hpp"
#include "webserver/logging/HSLogFileManagerDefault.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

std::shared_ptr<HSFileLogger> HSFileLogger::create(std::shared_ptr<HSLogFileManager> logFileManager,
                                                   std::shared_ptr<HSLogClock> clock) {
    if (!logFileManager)
        logFileManager = HSLogFileManagerDefault::create();
    if (!clock)
        clock = HSLogClock::system();
    return std::shared_ptr<HSFileLogger>(new HSFileLogger(std::move(logFileManager), std::move(clock)));
}

HSFileLogger::HSFileLogger(std::shared_ptr<HSLogFileManager> logFileManager,
                           std::shared_ptr<HSLogClock> clock)
    : HSAbstractLogger("app.loghub.fileLogger"), logFileManager_(std::move(logFileManager)),
      clock_(std::move(clock)) {
    // A default file formatter is set, so lines are formatted out of the box, unlike the base
    // class's plain text.
    formatter_ = std::make_shared<HSLogFileFormatterDefault>();
}

HSFileLogger::~HSFileLogger() {
    // The timer is cancelled, and the open file is flushed to disk and closed.
    if (rollingTimer_)
        rollingTimer_->cancel();
    if (currentLogFileHandle_ >= 0) {
        ::fsync(currentLogFileHandle_);
        ::close(currentLogFileHandle_);
    }
}

std::uint64_t HSFileLogger::maximumFileSize() const {
    std::uint64_t result = 0;
    readSetting([&] { result = maximumFileSize_; });
    return result;
}

void HSFileLogger::setMaximumFileSize(std::uint64_t size) {
    changeSetting([this, keep = weak_from_this().lock(), size] {
        maximumFileSize_ = size;
        // A new limit is checked against the open file at once; a smaller one may roll it now.
        maybeRollLogFileDueToSize();
    });
}

double HSFileLogger::rollingFrequency() const {
    double result = 0;
    readSetting([&] { result = rollingFrequency_; });
    return result;
}

void HSFileLogger::setRollingFrequency(double seconds) {
    changeSetting([this, keep = weak_from_this().lock(), seconds] {
        rollingFrequency_ = seconds;
        // The age is checked again at once: the file either rolls now or has its timer
        // rescheduled.
        maybeRollLogFileDueToAge();
    });
}

void HSFileLogger::rollLogFile() {
    // Always posted to the hub's logging queue, even from that queue, unlike changeSetting.
    HSLog::loggingQueue()->async([this, keep = weak_from_this().lock()] { rollLogFileNow(); });
}

std::shared_ptr<HSLogFileInfo> HSFileLogger::currentLogFileInfo() {
    // The cached info lasts until a roll or a failed open clears it.
    if (currentLogFileInfo_)
        return currentLogFileInfo_;
    const auto infos = logFileManager_->sortedLogFileInfos();
    // Only an unarchived first entry is considered. One that has reached either limit, for example
    // a file at 1.2 MiB against a 1 MiB maximum, is archived and replaced.
    if (!infos.empty() && !infos.front()->isArchived()) {
        const auto& newest = infos.front();
        if (newest->fileSize() >= maximumFileSize_ || newest->age(clock_->wallNow()) >= rollingFrequency_) {
            newest->setIsArchived(true);
            logFileManager_->didArchiveLogFile(newest->filePath());
        } else {
            currentLogFileInfo_ = newest;
        }
    }
    if (!currentLogFileInfo_) {
        // File creation may fail; the info then stays null and the message is dropped.
        if (auto path = logFileManager_->createNewLogFile())
            currentLogFileInfo_ = HSLogFileInfo::logFileWithPath(std::move(*path));
    }
    return currentLogFileInfo_;
}

int HSFileLogger::currentLogFileHandle() {
    if (currentLogFileHandle_ >= 0)
        return currentLogFileHandle_;
    const auto info = currentLogFileInfo();
    if (!info)
        return -1;
    // Appending, never through a link, and never creating: the manager made the file 0600.
    currentLogFileHandle_ = ::open(info->filePath().c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    // A successful open starts the age timer. A failed open clears the cached info, so the next
    // message starts a new file.
    if (currentLogFileHandle_ >= 0)
        scheduleTimerToRollLogFileDueToAge();
    else
        currentLogFileInfo_.reset(); // gone or replaced: the next message starts a new file
    return currentLogFileHandle_;
}

void HSFileLogger::scheduleTimerToRollLogFileDueToAge() {
    // Any earlier schedule is cancelled first; the timer is made once and reused, firing on the
    // hub's logging queue.
    if (rollingTimer_)
        rollingTimer_->cancel();
    if (!currentLogFileInfo_)
        return;
    if (!rollingTimer_)
        rollingTimer_ = clock_->makeTimer(HSLog::loggingQueue());
    // An unknown creation date counts as now. Created at T with a frequency of 3600 and now
    // T+1000, the delay is 2600; an overdue file gets zero.
    const auto created = currentLogFileInfo_->creationDate().value_or(clock_->wallNow());
    const auto due = created + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                   std::chrono::duration<double>(rollingFrequency_));
    const auto delay = std::max(due - clock_->wallNow(), std::chrono::system_clock::duration::zero());
    rollingTimer_->schedule(std::chrono::duration_cast<HSLogClock::Duration>(delay),
                            [weak = weak_from_this()] {
                                if (auto self = weak.lock())
                                    static_cast<HSFileLogger&>(*self).maybeRollLogFileDueToAge();
                            });
}

void HSFileLogger::maybeRollLogFileDueToAge() {
    if (!currentLogFileInfo_)
        return;
    // When the file is not yet old enough, the timer is rescheduled only while the file is open.
    if (currentLogFileInfo_->age(clock_->wallNow()) >= rollingFrequency_)
        rollLogFileNow();
    else if (currentLogFileHandle_ >= 0)
        scheduleTimerToRollLogFileDueToAge();
}

void HSFileLogger::maybeRollLogFileDueToSize() {
    if (currentLogFileHandle_ < 0)
        return;
    struct stat info {};
    // The size comes from fstat on the open descriptor, so bytes just written count; a failed
    // fstat rolls nothing.
    if (::fstat(currentLogFileHandle_, &info) == 0 &&
        static_cast<std::uint64_t>(info.st_size) >= maximumFileSize_)
        rollLogFileNow();
}

void HSFileLogger::rollLogFileNow() {
    // Nothing open and nothing cached: nothing to roll.
    if (currentLogFileHandle_ < 0 && !currentLogFileInfo_)
        return;
    // Data is flushed to disk before the descriptor is closed.
    if (currentLogFileHandle_ >= 0) {
        ::fsync(currentLogFileHandle_);
        ::close(currentLogFileHandle_);
        currentLogFileHandle_ = -1;
    }
    if (rollingTimer_)
        rollingTimer_->cancel();
    if (currentLogFileInfo_) {
        // The file is marked archived and reported to the manager; the next message opens a new
        // file through currentLogFileInfo.
        currentLogFileInfo_->setIsArchived(true);
        logFileManager_->didRollAndArchiveLogFile(currentLogFileInfo_->filePath());
        currentLogFileInfo_.reset();
    }
}

void HSFileLogger::logMessage(const HSLogMessage& logMessage) {
    auto text = HSTextForMessage(formatter_, logMessage);
    if (!text)
        return;
    // Exactly one trailing newline is ensured, so an empty text becomes a single "\n".
    if (text->empty() || text->back() != '\n')
        text->push_back('\n');
    const int fd = currentLogFileHandle();
    if (fd < 0)
        return;
    std::size_t written = 0;
    // Partial writes continue from where they stopped and EINTR is retried. Any other error, or a
    // zero-byte write, abandons the rest of the line.
    while (written < text->size()) {
        const ssize_t n = ::write(fd, text->data() + written, text->size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    // The size is checked after each message, so a file can pass the limit by up to one message.
    maybeRollLogFileDueToSize();
}

} // namespace vx
