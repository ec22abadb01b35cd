#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <stop_token>

// Reads a backup along while its download writes it: the download hands over every byte of the object
// from the first, in order, as soon as the bytes before it are in the file.
class TDownloadReader {
  public:
    virtual ~TDownloadReader() = default;

    // The object's size, before any byte is handed over.
    virtual void Begin(qint64 size) = 0;
    // The bytes at offset, on the download's hashing thread. A transfer that starts again hands over
    // bytes from the first again. May block to hold the download's reading back, until stop is asked for.
    virtual void Take(qint64 offset, QByteArrayView bytes, std::stop_token stop) = 0;
    // Whether the reader takes the bytes as they come, so that those next in order are the ones to fetch
    // soon (see TDownloadRanges::ReaderWaits). Asked on the download's thread.
    virtual bool WaitsInOrder() const = 0;
};
