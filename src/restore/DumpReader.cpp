/*
 * Reads a dump as plain bytes whether it is stored raw or gzip-compressed, from a local file, a
 * streamed backup or bytes in memory. Each constructor sets FReadRaw, FRawPosition and FSize for
 * its source and then calls Start. Start peeks at the first two bytes: with the gzip signature
 * every later read goes through zlib, and otherwise the peeked bytes come out first and raw reads
 * follow.
 */
#include "restore/DumpReader.h"

#include "core/Error.h"
#include "restore/StreamedBackup.h"

#include <zlib.h>

#include <algorithm>

// The zlib stream of a gzip file, ended with it.
struct TDumpReader::TInflate {
    // Value-initialised, so zalloc, zfree and opaque are null, as inflateInit2 requires for zlib's
    // default allocator.
    z_stream Stream{};

    TInflate() {
        // 16 + 15: a gzip header and trailer around the largest window.
        if (inflateInit2(&Stream, 16 + MAX_WBITS) != Z_OK)
            throw TError(QStringLiteral("Cannot start gzip decompression: out of memory"));
    }
    ~TInflate() { inflateEnd(&Stream); }
    // Not copyable, because inflateEnd must run once for each stream.
    TInflate(const TInflate&) = delete;
    TInflate& operator=(const TInflate&) = delete;
};

TDumpReader::TDumpReader(const QString& path)
    : FPath(path)
    , FFile(path) {
    if (!FFile.open(QIODevice::ReadOnly))
        Fail(FFile.errorString());
    FReadRaw = [this](qsizetype maxSize, std::stop_token) {
        QByteArray block(maxSize, Qt::Uninitialized);
        const qint64 count = FFile.read(block.data(), maxSize);
        if (count < 0)
            Fail(FFile.errorString());
        block.truncate(count);
        return block;
    };
    FRawPosition = [this] { return FFile.pos(); };
    FSize = FFile.size();
    Start();
}

TDumpReader::TDumpReader(TStreamedBackup& backup, const QString& path)
    : FPath(path) {
    FReadRaw = [&backup](qsizetype maxSize, std::stop_token stop) { return backup.Read(maxSize, stop); };
    FRawPosition = [&backup] { return backup.Position(); };
    FSize = backup.Size();
    Start();
}

TDumpReader::TDumpReader(const QByteArray& bytes, const QString& path)
    : FPath(path) {
    // Shared so that the read lambda and the position lambda see the same offset.
    const auto at = std::make_shared<qsizetype>(0);
    FReadRaw = [bytes, at](qsizetype maxSize, std::stop_token) {
        const QByteArray block = bytes.sliced(*at, std::min(maxSize, bytes.size() - *at));
        *at += block.size();
        return block;
    };
    FRawPosition = [at] { return qint64(*at); };
    FSize = bytes.size();
    Start();
}

TDumpReader::~TDumpReader() = default;

void TDumpReader::Start() {
    // Reads until there are two bytes to test; a shorter source simply reads as plain.
    while (FPending.size() < 2) {
        const QByteArray block = FReadRaw(BlockSize, {});
        if (block.isEmpty())
            break;
        FPending += block;
    }
    if (!FPending.startsWith(QByteArrayLiteral("\x1f\x8b")))
        return;
    FInflate = std::make_unique<TInflate>();
    // The peeked bytes become zlib's first input, and FInput owns them while next_in points into
    // them.
    FInput = std::exchange(FPending, {});
    FInflate->Stream.next_in = reinterpret_cast<Bytef*>(FInput.data());
    FInflate->Stream.avail_in = uInt(FInput.size());
}

QByteArray TDumpReader::Read(qsizetype maxSize, std::stop_token stop) {
    if (FInflate)
        return ReadGzip(maxSize, stop);
    if (FPending.isEmpty())
        return FReadRaw(maxSize, stop);
    QByteArray block = FPending.left(maxSize);
    FPending.remove(0, block.size());
    return block;
}

qint64 TDumpReader::Consumed() const {
    // Subtracts the bytes read from the source but not yet used: a raw position of 3,000 with 200
    // still in zlib's input gives 2,800.
    return FRawPosition() - (FInflate ? FInflate->Stream.avail_in : FPending.size());
}

QByteArray TDumpReader::ReadGzip(qsizetype maxSize, std::stop_token stop) {
    z_stream& stream = FInflate->Stream;
    QByteArray block(maxSize, Qt::Uninitialized);
    stream.next_out = reinterpret_cast<Bytef*>(block.data());
    stream.avail_out = uInt(maxSize);
    while (stream.avail_out > 0) {
        if (stream.avail_in == 0 && !FillInput(stop)) {
            // Input that ends right after a member is the normal end of the data; input that ends
            // inside a member means the file was cut short.
            if (!FBetweenMembers)
                Fail(QStringLiteral("It ends inside its gzip data, so it is incomplete"));
            break;
        }
        // Whatever follows a member must be the next one: its header is read as such.
        if (FBetweenMembers) {
            inflateReset(&stream);
            FBetweenMembers = false;
        }
        const int result = inflate(&stream, Z_NO_FLUSH);
        // After a member ends, decoding goes on into the next one, so concatenated members read as
        // one stream.
        if (result == Z_STREAM_END)
            FBetweenMembers = true;
        else if (result != Z_OK)
            Fail(QStringLiteral("Its gzip data is damaged at byte %1 (%2)")
                     .arg(QString::number(Consumed()),
                          QString::fromLatin1(stream.msg ? stream.msg : "no further detail")));
    }
    // Only the bytes zlib produced are returned, and an empty block means the end.
    block.truncate(maxSize - stream.avail_out);
    return block;
}

// Refills the compressed bytes that zlib reads; false at the end of the file.
bool TDumpReader::FillInput(std::stop_token stop) {
    // Called only once zlib has used all its input, so replacing FInput drops no unread bytes.
    FInput = FReadRaw(BlockSize, stop);
    FInflate->Stream.next_in = reinterpret_cast<Bytef*>(FInput.data());
    FInflate->Stream.avail_in = uInt(FInput.size());
    return !FInput.isEmpty();
}

// Always throws, which also ends a read made inside the FReadRaw lambda.
void TDumpReader::Fail(const QString& reason) const {
    throw TError(QStringLiteral("Cannot read file \"%1\". %2").arg(FPath, reason));
}
