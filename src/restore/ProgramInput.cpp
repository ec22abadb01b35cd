/*
 * Feeds a QProcess's standard input from a source function without blocking the Qt thread. After
 * Start, ReadAhead runs on its own thread, calling the source and queueing blocks until about
 * InputBacklog bytes wait. Feed, run in FFeedContext on each queued call and each bytesWritten,
 * moves blocks into the process while its own write buffer stays below InputBacklog. The end of
 * the source closes the input; a source failure is kept in FFailure; a write error or FStop halts
 * the feeding.
 */
#include "restore/ProgramInput.h"

#include "core/Platform.h"

#include <QProcess>

TProgramInput::TProgramInput(QProcess& process, std::function<QByteArray(std::stop_token)> source,
                             std::stop_token stop)
    : FProcess(process)
    , FSource(std::move(source))
    , FStop(std::move(stop)) {
    // Each drain of the pipe calls Feed again, which keeps the data flowing once the queue has
    // filled.
    FWritten = QObject::connect(&FProcess, &QProcess::bytesWritten, &FFeedContext, [this] { Feed(); });
    // A program that ends or closes its input early fails the write; what is left is not its to read.
    FFailed = QObject::connect(&FProcess, &QProcess::errorOccurred, &FFeedContext,
                               [this](QProcess::ProcessError error) {
                                   if (error == QProcess::WriteError)
                                       Halt();
                               });
}

TProgramInput::~TProgramInput() {
    QObject::disconnect(FWritten);
    QObject::disconnect(FFailed);
    // Wakes the reader from its wait or from the source; the jthread joins it when the member is
    // destroyed.
    FReader.request_stop();
}

void TProgramInput::Start() {
    FReader = std::jthread([this](std::stop_token stop) { ReadAhead(std::move(stop)); });
}

void TProgramInput::Halt() {
    FHalted = true;
    FReader.request_stop();
}

void TProgramInput::ReadAhead(std::stop_token stop) {
    const auto feed = [this] {
        // Queued, so Feed runs in FFeedContext's thread rather than the reader's.
        QMetaObject::invokeMethod(
            &FFeedContext, [this] { Feed(); }, Qt::QueuedConnection);
    };
    for (;;) {
        {
            std::unique_lock lock(FMutex);
            // The wait returns false when stop is asked; a single block may push FQueued past
            // InputBacklog, as it is checked only before reading.
            if (!FTaken.wait(lock, stop, [this] { return FQueued < InputBacklog; }))
                return;
        }
        // RunAndWait ends the program on its next look at the stop; until then, nothing more is read.
        if (FStop.stop_requested())
            return;
        QByteArray block;
        try {
            // Called outside the lock, so Feed can keep draining while the source blocks.
            block = FSource(stop);
        } catch (...) {
            // A throw after stop was asked is taken as the stop, not as a failure.
            if (stop.stop_requested())
                return;
            const std::lock_guard lock(FMutex);
            FSourceFailure = std::current_exception();
            feed();
            return;
        }
        if (stop.stop_requested())
            return;
        const bool ended = block.isEmpty();
        {
            const std::lock_guard lock(FMutex);
            // An empty end block adds nothing to FQueued.
            FQueued += block.size();
            if (ended)
                FSourceEnded = true;
            else
                FBlocks.push_back(std::move(block));
        }
        feed();
        if (ended)
            return;
    }
}

void TProgramInput::Feed() {
    while (!FHalted && FProcess.state() == QProcess::Running && FProcess.bytesToWrite() < InputBacklog) {
        if (FStop.stop_requested()) {
            Halt();
            return;
        }
        QByteArray block;
        std::exception_ptr failure;
        bool ended = false;
        {
            const std::lock_guard lock(FMutex);
            // A failure takes precedence: any blocks still queued are never written.
            if (FSourceFailure) {
                failure = FSourceFailure;
            } else if (!FBlocks.empty()) {
                block = std::move(FBlocks.front());
                FBlocks.pop_front();
                FQueued -= block.size();
                // Frees room in the backlog for the waiting reader.
                FTaken.notify_all();
            } else if (FSourceEnded) {
                ended = true;
            } else {
                return; // the source's thread calls again with the next block
            }
        }
        if (failure) {
            FFailure = failure;
            Halt();
            // The failure is kept, and the program is not given a clean end of its input.
            ForceEnd(FProcess);
            return;
        }
        if (ended) {
            Halt();
            // Closes the input once the bytes already written have been sent, so the program sees
            // the end of its input.
            FProcess.closeWriteChannel();
            return;
        }
        // A failed write stops feeding; any blocks still queued are never written.
        if (FProcess.write(block) < 0) {
            Halt();
            return;
        }
    }
}
