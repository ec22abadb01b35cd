#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <stop_token>

class TStreamedBackup;

// Reads a backup file from its start the way a client program must get it: a gzip file (pg_dump's
// output through gzip, of any number of members one after the other, as concatenated .gz files are)
// is decompressed as it is read, never onto the disk; any other file comes as it is. The file may also
// be one still downloading, read along through its TStreamedBackup.
class TDumpReader {
  public:
    static constexpr qsizetype BlockSize = 256 * 1024;

    // Opens the file and tells gzip by its first two bytes (1f 8b). Throws TError "Cannot read file
    // "<path>". <system text>".
    explicit TDumpReader(const QString& path);
    // Reads the backup as its download hands it over; path names it in messages. Throws what the
    // download throws, as Read does.
    TDumpReader(TStreamedBackup& backup, const QString& path);
    // Reads bytes held in memory: the first bytes of a backup, named path in messages.
    TDumpReader(const QByteArray& bytes, const QString& path);
    ~TDumpReader();
    TDumpReader(const TDumpReader&) = delete;
    TDumpReader& operator=(const TDumpReader&) = delete;

    bool Gzipped() const { return FInflate != nullptr; }

    // The next bytes of the content, at most maxSize of them; empty at the end and only there. Throws
    // Error "Cannot read file "<path>". <reason>" when the file cannot be read, when its gzip data is
    // damaged or followed by anything but another gzip member, or when it ends inside a member (a file
    // cut short). Reading along a download, it throws TOperationStopped when stop is asked to stop while
    // it waits for the download.
    QByteArray Read(qsizetype maxSize = BlockSize, std::stop_token stop = {});

    // The bytes of the file used so far, and its size: the progress of a gzip file can only be told in
    // the bytes of the file, as the size of its content is not known before the end.
    qint64 Consumed() const;
    qint64 FileSize() const { return FSize; }

  private:
    struct TInflate;

    // Takes the first bytes and tells gzip by them.
    void Start();
    QByteArray ReadGzip(qsizetype maxSize, std::stop_token stop);
    bool FillInput(std::stop_token stop);
    [[noreturn]] void Fail(const QString& reason) const;

    QString FPath;
    QFile FFile;
    // The file's next bytes, empty at its end.
    std::function<QByteArray(qsizetype maxSize, std::stop_token stop)> FReadRaw;
    std::function<qint64()> FRawPosition; // the file's bytes read so far
    qint64 FSize = 0;
    std::unique_ptr<TInflate> FInflate;
    QByteArray FInput;   // compressed bytes zlib reads
    QByteArray FPending; // the first bytes of a file that is not gzip, read to tell it, not yet given
    bool FBetweenMembers = false;
};
