/*
 * Tests of TS3DownloadStream, which saves a download to a local file: each test opens a stream on
 * a path in a fresh temporary folder, writes with the counted Write overloads or WriteAt, and
 * checks the file's bytes, the OnProgress reports, Size/Position and the digests. Streams sit in
 * braces wherever the test reads the file after the stream goes, because gathered bytes reach the
 * file only when the stream is destroyed. Failures to create the file surface as error text
 * through ErrorOf.
 */
#include "restore/DownloadStream.h"
#include "support/ErrorOf.h"
#include "support/FileContents.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>

class TestDownloadStream : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void writesReportTheBlocks();
    void gathersBlocksIntoLargeWrites();
    void md5WithoutHashingReadsTheFile();
    void rangesWrittenAtTheirOffsets_data();
    void rangesWrittenAtTheirOffsets();
    void truncatesAnExistingFile();
    void secondStreamOnTheSameFileIsRefused();
    void createFailures_data();
    void createFailures();

  private:
    std::unique_ptr<QTemporaryDir> FDir;
};

void TestDownloadStream::init() {
    // A new QTemporaryDir for each test, so every test's "a.backup" starts absent; replacing the
    // pointer removes the previous test's folder.
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

void TestDownloadStream::writesReportTheBlocks() {
    const QString path = FDir->filePath(QStringLiteral("a.backup"));
    QList<qint64> reported;
    {
        TS3DownloadStream stream(path);
        stream.OnProgress = [&](qint64 count) { reported << count; };
        const QByteArray block = "0123456789";
        // Write(buffer, offset, count) takes count bytes starting at offset in the buffer and
        // returns count: here "0123", then "456789".
        QCOMPARE(stream.Write(std::span(block.constData(), block.size()), 0, 4), 4);
        QCOMPARE(stream.Write(std::span(block.constData(), block.size()), 4, 6), 6);
        QCOMPARE(stream.Write("xy", 2), 2); // the untyped write reports nothing
        // 8 + 3 = 11 bytes would run past the 10-byte block, so the write is refused with -1 and
        // Size stays at 4 + 6 + 2 = 12.
        QCOMPARE(stream.Write(std::span(block.constData(), block.size()), 8, 3), -1); // past the buffer
        QCOMPARE(stream.Size(), 12);
        QCOMPARE(stream.Position(), 12);

        // The transport cuts the stream back when it follows a redirect.
        stream.SetSize(4);
        // Size and position both go back to 4, so the next two bytes land after "0123" and the
        // file ends as "012301".
        stream.SetPosition(4);
        QCOMPARE(stream.Write(std::span(block.constData(), block.size()), 0, 2), 2);
        QCOMPARE(stream.FileName(), path);
    }
    QCOMPARE(reported, (QList<qint64>{4, 6, 3, 2}));
    QCOMPARE(ReadAll(path), QByteArray("012301"));
}

// Blocks reach the file once GatherSize bytes are gathered, each reported as it arrives; what is left
// reaches it before the stream cuts or moves the file, and when the stream goes.
void TestDownloadStream::gathersBlocksIntoLargeWrites() {
    const QString path = FDir->filePath(QStringLiteral("a.backup"));
    const qint64 blockSize = 16 * 1024;
    // The number of 16 KiB blocks that fill one gathered write; the content below holds two full
    // gathers plus three blocks left over.
    const qint64 blocksPerWrite = TS3DownloadStream::GatherSize / blockSize;
    QByteArray content;
    // Each block is filled with one letter cycling a to z, so a block written at the wrong place
    // changes the file.
    for (qint64 i = 0; i < 2 * blocksPerWrite + 3; ++i)
        content.append(QByteArray(blockSize, char('a' + i % 26)));
    QList<qint64> reported;
    {
        TS3DownloadStream stream(path);
        stream.OnProgress = [&](qint64 count) { reported << count; };
        for (qint64 i = 0; i < blocksPerWrite - 1; ++i)
            QCOMPARE(stream.Write(std::span(content.constData(), content.size()), i * blockSize, blockSize),
                     blockSize);
        // One block short of GatherSize, nothing has reached the file yet, although Position and
        // Size already count the gathered bytes.
        QCOMPARE(ReadAll(path), QByteArray());
        QCOMPARE(stream.Position(), (blocksPerWrite - 1) * blockSize);
        QCOMPARE(stream.Size(), (blocksPerWrite - 1) * blockSize);
        for (qint64 i = blocksPerWrite - 1; i < 2 * blocksPerWrite + 3; ++i)
            QCOMPARE(stream.Write(std::span(content.constData(), content.size()), i * blockSize, blockSize),
                     blockSize);
        // Exactly two gathered writes have reached the file; the last three blocks are still held.
        QCOMPARE(ReadAll(path), content.first(2 * TS3DownloadStream::GatherSize));
        QCOMPARE(stream.Size(), content.size());
        QCOMPARE(stream.Md5(), QCryptographicHash::hash(content, QCryptographicHash::Md5));
        // By the time Md5 has been asked, the three held blocks are in the file too.
        QCOMPARE(ReadAll(path), content);

        // A restart cuts back what was gathered too.
        QCOMPARE(stream.Write(std::span(content.constData(), content.size()), 0, 10), 10);
        // The 10 bytes written just before are only gathered; cutting to 0 drops them with the
        // file's contents, so after the 3-byte write the file is still empty while Size is 3.
        stream.SetSize(0);
        stream.SetPosition(0);
        QCOMPARE(stream.Write(std::span(content.constData(), content.size()), 5, 3), 3);
        QCOMPARE(stream.Size(), 3);
        QCOMPARE(ReadAll(path), QByteArray());
    }
    // One report per block, plus the 10-byte and the 3-byte writes after the restart.
    QCOMPARE(reported.size(), 2 * blocksPerWrite + 5);
    // Only bytes 5 to 7 of the content survive, reaching the file when the stream is destroyed.
    QCOMPARE(ReadAll(path), content.mid(5, 3));
}

void TestDownloadStream::md5WithoutHashingReadsTheFile() {
    TS3DownloadStream stream(FDir->filePath(QStringLiteral("a.backup")));
    // With hashing off, Md5 must still match, so it is taken by reading the file back.
    stream.SetHashing(false);
    const QByteArray content = "some backup";
    QCOMPARE(stream.Write(std::span(content.constData(), content.size()), 0, content.size()), content.size());
    QCOMPARE(stream.Md5(), QCryptographicHash::hash(content, QCryptographicHash::Md5));
}

using TRanges = QList<QPair<qint64, qint64>>; // offset, length

// Each row lists (offset, length) pairs in the order they are written; the file's size is the
// largest end, 3 MiB + 7 for "last range first", and the last row rewrites bytes already written.
void TestDownloadStream::rangesWrittenAtTheirOffsets_data() {
    QTest::addColumn<TRanges>("ranges");

    const qint64 mib = 1024 * 1024;
    QTest::newRow("in order") << TRanges{{0, 3 * mib}, {3 * mib, 5}};
    QTest::newRow("last range first") << TRanges{{2 * mib + 7, mib}, {mib, mib + 7}, {0, mib}};
    QTest::newRow("gap filled last") << TRanges{{0, 10}, {20, 3 * mib}, {10, 10}};
    QTest::newRow("a range written twice") << TRanges{{0, mib}, {mib, mib}, {mib / 2, mib}};
}

// Ranges fetched side by side reach the file at their offsets, and the digests (the MD5, a checksum and
// the parts' MD5s, in one pass) are those of the whole file whatever the order they came in.
void TestDownloadStream::rangesWrittenAtTheirOffsets() {
    QFETCH(TRanges, ranges);
    qint64 size = 0;
    for (const auto& [offset, length] : ranges)
        size = std::max(size, offset + length);
    QByteArray content(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        content[i] = char(i * 7 % 251);

    TDigestPlan plan = TDigestPlan::Md5Only();
    plan.Checksum = TChecksumAlgorithm::Crc32c;
    // 1 MiB - 3 puts part boundaries off the range boundaries, so parts span ranges that arrive
    // out of order.
    plan.PartSize = 1024 * 1024 - 3;
    // Reference digests from a single in-order pass over the whole content.
    TContentDigests whole(plan);
    whole.Add(content);

    const QString path = FDir->filePath(QStringLiteral("a.backup"));
    TS3DownloadStream stream(path);
    stream.SetPlan(plan);
    for (const auto& [offset, length] : ranges)
        stream.WriteAt(offset, content.constData() + offset, length);
    QCOMPARE(stream.Size(), size);
    QCOMPARE(stream.Md5(), QCryptographicHash::hash(content, QCryptographicHash::Md5));
    const std::optional<TDigestValues> digests = stream.Digests();
    QVERIFY(digests);
    QCOMPARE(digests->Checksum, whole.Values().Checksum);
    QCOMPARE(digests->PartMd5s, whole.Values().PartMd5s);
    QCOMPARE(ReadAll(path), content);
}

void TestDownloadStream::truncatesAnExistingFile() {
    const QString path = FDir->filePath(QStringLiteral("a.backup"));
    QVERIFY(WriteFile(path, "an older download"));
    {
        TS3DownloadStream stream(path);
        // The 17 bytes already in the file are cut as soon as the stream opens, before anything is
        // written.
        QCOMPARE(stream.Size(), 0);
    }
    QCOMPARE(ReadAll(path), QByteArray());
}

void TestDownloadStream::secondStreamOnTheSameFileIsRefused() {
    const QString path = FDir->filePath(QStringLiteral("a.backup"));
    TS3DownloadStream first(path);
    QCOMPARE(first.Write("running", 7), 7);

    // The second stream's constructor throws while the first still holds the file.
    const QString error = ErrorOf([&] { TS3DownloadStream stream(path); });
    QVERIFY2(error.startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(path)), qPrintable(error));
    QVERIFY2(error.size() > QStringLiteral("Cannot create file \"%1\". ").arg(path).size(),
             "no system message");
    // The refused stream must not have cut the running download's file.
    QCOMPARE(ReadAll(path), QByteArray("running"));
}

void TestDownloadStream::createFailures_data() {
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QString>("systemMessage");

    QTest::newRow("missing folder") << "missing/a.backup"
                                    << "No such file or directory";
    QTest::newRow("path is a folder") << ""
                                      << "Is a directory";
}

void TestDownloadStream::createFailures() {
    QFETCH(QString, relativePath);
    QFETCH(QString, systemMessage);
    // An empty relative path stands for the temporary folder itself, so creating the file fails
    // because the path is a directory.
    const QString path = relativePath.isEmpty() ? FDir->path() : FDir->filePath(relativePath);
    QCOMPARE(ErrorOf([&] { TS3DownloadStream stream(path); }),
             QStringLiteral("Cannot create file \"%1\". %2").arg(path, systemMessage));
}

QTEST_GUILESS_MAIN(TestDownloadStream)
#include "TestDownloadStream.moc"
