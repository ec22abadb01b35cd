#include "restore/StreamedBackup.h"

#include "core/Error.h"

#include <algorithm>

void TStreamedBackup::Begin(qint64 size) {
    const std::lock_guard lock(FMutex);
    FSize = size;
    FChanged.notify_all();
}

void TStreamedBackup::Take(qint64 offset, QByteArrayView bytes, std::stop_token stop) {
    std::unique_lock lock(FMutex);
    // Bytes taken already (a transfer that started again) are skipped; bytes past a gap are left to
    // the finished file.
    const qint64 end = offset + bytes.size();
    if (end <= FReceived || offset > FReceived)
        return;
    bytes = bytes.sliced(FReceived - offset);
    // Held back by a full window, the download's reading goes on once a quarter of it is free, so that
    // the restore's reads, a block at a time, do not each wake it for nothing.
    if (FQueued >= Window)
        FChanged.wait(lock, stop, [this] { return FClosed || FQueued <= ResumeBelow; });
    if (FClosed || stop.stop_requested())
        return;
    FQueue.emplace_back(bytes.data(), bytes.size());
    FQueued += bytes.size();
    FReceived = end;
    FChanged.notify_all();
}

void TStreamedBackup::Finish(const QString& path, qint64 size) {
    const std::lock_guard lock(FMutex);
    FPath = path;
    FSize = size;
    FFinished = true;
    FChanged.notify_all();
}

void TStreamedBackup::Fail(std::exception_ptr failure) {
    const std::lock_guard lock(FMutex);
    FFailure = std::move(failure);
    FChanged.notify_all();
}

QByteArray TStreamedBackup::Head(qsizetype size) {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return FFailure || FFinished || FReceived >= size; });
    if (FFailure)
        std::rethrow_exception(FFailure);
    QByteArray head;
    for (const QByteArray& block : FQueue) {
        if (head.size() >= size)
            break;
        head += block.left(size - head.size());
    }
    // A backup handed over only in part (or not at all: a copy that was there) is in the file now.
    if (head.size() < size && FFinished) {
        lock.unlock();
        head += ReadFinishedFile(head.size(), size - head.size());
        FFile.close();
    }
    return head;
}

QByteArray TStreamedBackup::Read(qsizetype maxSize, std::stop_token stop) {
    std::unique_lock lock(FMutex);
    if (!FChanged.wait(lock, stop, [this] { return FFailure || FFinished || FQueued > 0; }))
        throw TOperationStopped(QStringLiteral("The backup's reading was stopped"));
    if (FFailure)
        std::rethrow_exception(FFailure);
    if (FQueued > 0) {
        QByteArray& front = FQueue.front();
        const qsizetype count = std::min<qsizetype>(maxSize, front.size() - FFrontTaken);
        QByteArray block = front.sliced(FFrontTaken, count);
        FFrontTaken += count;
        if (FFrontTaken == front.size()) {
            FQueue.pop_front();
            FFrontTaken = 0;
        }
        const bool roomAgain = FQueued > ResumeBelow && FQueued - count <= ResumeBelow;
        FQueued -= count;
        FRead += count;
        if (roomAgain)
            FChanged.notify_all();
        return block;
    }
    const qint64 offset = FRead;
    lock.unlock();
    QByteArray block = ReadFinishedFile(offset, maxSize);
    lock.lock();
    FRead += block.size();
    return block;
}

// The finished file is only read from the restore's side, after the download has ended.
QByteArray TStreamedBackup::ReadFinishedFile(qint64 offset, qsizetype maxSize) {
    const auto fail = [this](const QString& reason) {
        throw TError(QStringLiteral("Cannot read file \"%1\". %2").arg(FPath, reason));
    };
    if (offset >= FSize)
        return {};
    if (!FFile.isOpen()) {
        FFile.setFileName(FPath);
        if (!FFile.open(QIODevice::ReadOnly))
            fail(FFile.errorString());
    }
    if (FFile.pos() != offset && !FFile.seek(offset))
        fail(FFile.errorString());
    QByteArray block(std::min<qint64>(maxSize, FSize - offset), Qt::Uninitialized);
    const qint64 count = FFile.read(block.data(), block.size());
    if (count < 0)
        fail(FFile.errorString());
    if (count == 0)
        fail(QStringLiteral("It ends after %1 of %2 bytes").arg(offset).arg(FSize));
    block.truncate(count);
    return block;
}

qint64 TStreamedBackup::Size() {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return FFailure || FSize >= 0; });
    if (FFailure)
        std::rethrow_exception(FFailure);
    return FSize;
}

qint64 TStreamedBackup::Position() const {
    const std::lock_guard lock(FMutex);
    return FRead;
}

bool TStreamedBackup::WaitsInOrder() const {
    const std::lock_guard lock(FMutex);
    return !FClosed && !FWillReadWhole;
}

void TStreamedBackup::WillReadWhole() {
    const std::lock_guard lock(FMutex);
    FWillReadWhole = true;
}

void TStreamedBackup::Close() {
    const std::lock_guard lock(FMutex);
    FClosed = true;
    FQueue.clear();
    FQueued = 0;
    FChanged.notify_all();
}

void TStreamedBackup::AwaitWhole() {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return FFailure || FFinished; });
    if (FFailure)
        std::rethrow_exception(FFailure);
}
