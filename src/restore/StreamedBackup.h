#pragma once

#include "restore/DownloadReader.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stop_token>

// The bytes of a backup on their way from its download to the client program that restores it: the
// download hands them over in order (TDownloadReader) and the restore reads them as they come. At most
// Window bytes wait between the two, so a program that reads slower than the link holds back the
// download's reading (not its transfer: the file takes the bytes meanwhile), and memory stays flat. Once
// the download is whole and checked (Finish), what it did not hand over is read from the finished file.
// The restore gets an end of input only then: a download that fails, or is stopped, never looks like
// the end of the backup to the program.
class TStreamedBackup : public TDownloadReader {
  public:
    static constexpr qint64 Window = 16 * 1024 * 1024;
    // A download held back by a full window reads on once no more than this waits.
    static constexpr qint64 ResumeBelow = Window - Window / 4;

    // The download's side.
    void Begin(qint64 size) override;
    void Take(qint64 offset, QByteArrayView bytes, std::stop_token stop) override;
    // The download's target at path holds the whole backup, checked.
    void Finish(const QString& path, qint64 size);
    // The download failed or was stopped: the restore's next read throws failure.
    void Fail(std::exception_ptr failure);
    // True until the restore says that it waits for the whole backup, or reads no more.
    bool WaitsInOrder() const override;

    // The restore's side. Each waits until the download has got that far, and throws its failure.
    // The first size bytes (fewer for a smaller backup), leaving them to Read: call before any Read.
    QByteArray Head(qsizetype size);
    // The next bytes, at most maxSize; empty at the end, once the download is whole, and only there.
    // Throws TError "Cannot read file "<path>". <reason>" when the finished file cannot be read, and
    // TOperationStopped when stop is asked to stop while it waits.
    QByteArray Read(qsizetype maxSize, std::stop_token stop = {});
    // The backup's size in bytes.
    qint64 Size();
    // The bytes read so far.
    qint64 Position() const;
    // The restore reads no more: what the download hands over from now on is dropped.
    void Close();
    // The restore reads on only once the backup is whole: the bytes need not come in order any sooner.
    void WillReadWhole();
    // Waits until the download has ended: returns once the backup is whole, throws its failure.
    void AwaitWhole();

  private:
    QByteArray ReadFinishedFile(qint64 offset, qsizetype maxSize);

    mutable std::mutex FMutex;
    std::condition_variable_any FChanged;
    std::deque<QByteArray> FQueue; // handed over, not yet read, in order
    qsizetype FFrontTaken = 0;     // of FQueue's first block, the bytes already read
    qint64 FQueued = 0;            // bytes in FQueue not yet read
    qint64 FReceived = 0;          // bytes handed over from the first without a gap
    qint64 FRead = 0;              // bytes the restore has read
    qint64 FSize = -1;             // unknown until Begin or Finish
    bool FClosed = false;
    bool FWillReadWhole = false;
    bool FFinished = false;
    QString FPath; // the finished file
    std::exception_ptr FFailure;
    QFile FFile; // the finished file, opened by the restore's side once the queue runs dry
};
