#pragma once

#include <QByteArray>
#include <QString>

#include <stop_token>

// MD5 of the file's content as 32 lower-case hex digits; empty when it cannot be read. Throws
// TOperationStopped when stop is asked for meanwhile.
QByteArray FileMd5(const QString& path, std::stop_token stop);

// Whether the file at a download's target already holds the object of that size and ETag.
struct TExistingBackup {
    bool Matches = false;
    QString Detail; // how it was told: "MD5 checked", "size and ETag only"; or why it is not the object
};

// Looks at the file at targetPath, which exists: a link or anything but a plain file is not the backup;
// a file of another size is not; where the object's content MD5 is known (ContentMd5Of) the file's MD5
// decides, otherwise the record of the finished download beside it (RecordFileOf) must name the same
// ETag and size, whole.
TExistingBackup CheckExistingBackup(const QString& targetPath, qint64 size, const QString& etag,
                                    const QByteArray& contentMd5, std::stop_token stop);
