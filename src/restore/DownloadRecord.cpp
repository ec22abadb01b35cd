/*
 * Reads and writes the record kept beside a download's part file: a fixed first line, the object's
 * ETag and size, and one "have first-end" line per byte range the part holds. A record that breaks
 * any rule of ParseRecord reads as no record at all, the same as a missing one.
 */
#include "restore/DownloadRecord.h"

#include "core/Error.h"
#include "core/Platform.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

namespace {

// A larger file is not taken as a record, and at most this much is read.
constexpr qint64 RecordSizeLimit = 64 * 1024;
// How often a record held for a moment is tried, 10 ms apart.
constexpr int LockTries = 50;
const QByteArray FirstLine = QByteArrayLiteral("corvane-download 1");

// Accepts only a plain non-negative decimal: "-5" fails the sign test and "+5" the prefix test.
bool ReadNumber(const QByteArray& text, qint64& number) {
    bool ok = false;
    number = text.toLongLong(&ok);
    return ok && number >= 0 && !text.startsWith('+');
}

std::optional<TDownloadRecord> ParseRecord(const QByteArray& content) {
    const QList<QByteArray> lines = content.split('\n');
    // Splitting text that ends in a newline leaves an empty last element, so four elements are the
    // three fixed lines plus that end, and text without its final newline is refused.
    if (lines.size() < 4 || lines[0] != FirstLine || !lines.last().isEmpty() ||
        !lines[1].startsWith("etag ") || !lines[2].startsWith("size "))
        return std::nullopt;
    TDownloadRecord record;
    record.ETag = QString::fromUtf8(lines[1].sliced(5));
    if (!ReadNumber(lines[2].sliced(5), record.Size))
        return std::nullopt;
    qint64 previousEnd = -1;
    for (qsizetype i = 3; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> bounds =
            lines[i].startsWith("have ") ? lines[i].sliced(5).split('-') : QList<QByteArray>{};
        qint64 first = 0;
        qint64 end = 0;
        // Each range must be nonempty, within the size and start after the previous end, so
        // touching or overlapping ranges are refused: with size 100, "have 0-40" then "have 40-60"
        // fails, while "have 50-60" passes.
        if (bounds.size() != 2 || !ReadNumber(bounds[0], first) || !ReadNumber(bounds[1], end) ||
            first <= previousEnd || first >= end || end > record.Size)
            return std::nullopt;
        record.Extents.emplace_back(first, end);
        previousEnd = end;
    }
    return record;
}

} // namespace

// Sums the range lengths: [0,40) and [60,100) hold 80.
qint64 TDownloadRecord::Held() const {
    qint64 held = 0;
    for (const auto& [first, end] : Extents)
        held += end - first;
    return held;
}

// With size 100 and ranges [0,40) and [60,100), the gap [40,60) is missing; with no ranges the
// whole of [0,100) is.
TByteExtents TDownloadRecord::Missing() const {
    TByteExtents missing;
    qint64 at = 0;
    for (const auto& [first, end] : Extents) {
        if (first > at)
            missing.emplace_back(at, first);
        at = end;
    }
    if (at < Size)
        missing.emplace_back(at, Size);
    return missing;
}

std::optional<TDownloadRecord> ReadDownloadRecord(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() > RecordSizeLimit)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ParseRecord(file.read(RecordSizeLimit));
}

void WriteDownloadRecord(const QString& path, const TDownloadRecord& record) {
    QByteArray content =
        FirstLine + "\netag " + record.ETag.toUtf8() + "\nsize " + QByteArray::number(record.Size) + '\n';
    for (const auto& [first, end] : record.Extents)
        content += "have " + QByteArray::number(first) + '-' + QByteArray::number(end) + '\n';
    // A program started while the record was last open (a restore reading the backup as it downloads
    // starts its programs meanwhile) shares that opening, and with it the lock, from its fork until its
    // exec closes it: a moment, which is waited out.
    std::optional<TExclusiveFile> file;
    // Up to 50 tries, 10 ms apart (about half a second); the last TFileInUse goes on to the
    // caller.
    for (int tries = 1; !file; ++tries) {
        try {
            file.emplace(path);
        } catch (const TFileInUse&) {
            if (tries == LockTries)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    for (qint64 done = 0; done < content.size();) {
        const qint64 written = file->WriteAt(done, content.constData() + done, content.size() - done);
        if (written <= 0)
            throw TError(QStringLiteral("Cannot write file \"%1\". %2").arg(path, SystemErrorText(errno)));
        done += written;
    }
}
