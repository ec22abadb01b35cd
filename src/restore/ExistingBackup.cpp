/*
 * Decides whether a file already at a download's target holds the object, so it need not be
 * fetched again. FileMd5 hashes the file in 4 MiB blocks and gives lower-case hex.
 * CheckExistingBackup turns down links, non-files and files of another size, then trusts the MD5
 * when one is known, and otherwise the download record beside the file.
 */
#include "restore/ExistingBackup.h"

#include "core/Error.h"
#include "restore/Digest.h"
#include "restore/DownloadBackup.h"
#include "restore/DownloadRecord.h"

#include <QFile>
#include <QFileInfo>

QByteArray FileMd5(const QString& path, std::stop_token stop) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    TDigest md5(TDigest::TAlgorithm::Md5);
    QByteArray buffer(4 * 1024 * 1024, Qt::Uninitialized);
    for (;;) {
        if (stop.stop_requested())
            throw TOperationStopped(QStringLiteral("Stopped"));
        const qint64 read = file.read(buffer.data(), buffer.size());
        // A read error gives an empty result, which never equals a non-empty expected MD5, so the
        // caller reports "its MD5 differs".
        if (read < 0)
            return {};
        if (read == 0)
            return md5.Result().toHex();
        md5.Add(QByteArrayView(buffer.constData(), read));
    }
}

TExistingBackup CheckExistingBackup(const QString& targetPath, qint64 size, const QString& etag,
                                    const QByteArray& contentMd5, std::stop_token stop) {
    const QFileInfo info(targetPath);
    if (info.isSymLink() || !info.isFile())
        return {false, QStringLiteral("it is not a plain file")};
    if (info.size() != size)
        return {false, QStringLiteral("its size differs")};
    if (!contentMd5.isEmpty()) {
        // contentMd5 is lower-case hex, matching toHex's output.
        if (FileMd5(targetPath, stop) != contentMd5)
            return {false, QStringLiteral("its MD5 differs")};
        return {true, QStringLiteral("MD5 checked")};
    }
    const std::optional<TDownloadRecord> record = ReadDownloadRecord(RecordFileOf(targetPath));
    // An empty ETag never matches, and Held() must equal the size: a record of a download that
    // stopped part way does not vouch for the file.
    if (!record || etag.isEmpty() || record->ETag != etag || record->Size != size || record->Held() != size)
        return {false, QStringLiteral("no record of its download names this version")};
    return {true, QStringLiteral("size and ETag only")};
}
