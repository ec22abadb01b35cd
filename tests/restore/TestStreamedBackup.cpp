#include "core/Error.h"
#include "restore/StreamedBackup.h"
#include "support/ErrorOf.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

// The bytes between a download and the program that restores them: what the program reads is the backup
// exactly, however the download hands it over, and it sees an end only once the download is whole.
class TestStreamedBackup : public QObject {
    Q_OBJECT

  private slots:
    void readsTheBackupExactly_data();
    void readsTheBackupExactly();
    void failureReachesTheReader();
    void holdsTheDownloadBackUntilRead();
};

namespace {

using TPieces = QList<std::pair<qint64, qint64>>; // [first, end) each

QByteArray Pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

QByteArray ReadAll(TStreamedBackup& backup) {
    QByteArray read;
    for (QByteArray block; !(block = backup.Read(1000)).isEmpty();)
        read += block;
    return read;
}

} // namespace

// Each row hands over [first, end) pieces in order, then finishes: what was not handed over comes from
// the finished file.
void TestStreamedBackup::readsTheBackupExactly_data() {
    QTest::addColumn<TPieces>("handedOver");

    QTest::newRow("all of it") << TPieces{{0, 4000}, {4000, 10000}};
    QTest::newRow("nothing (a copy that was there)") << TPieces{};
    // A transfer that starts again hands over the first bytes again.
    QTest::newRow("started again") << TPieces{{0, 3000}, {0, 5000}, {5000, 10000}};
    // Reading stopped (bytes written twice, hashing given up): the rest is read from the file.
    QTest::newRow("first part only") << TPieces{{0, 6000}};
    QTest::newRow("a gap") << TPieces{{0, 2000}, {3000, 10000}};
}

void TestStreamedBackup::readsTheBackupExactly() {
    QFETCH(TPieces, handedOver);
    const QByteArray backup = Pattern(10000);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(backup) == backup.size());
    file.close();

    TStreamedBackup streamed;
    std::jthread download([&] {
        streamed.Begin(backup.size());
        for (const auto& [first, end] : handedOver)
            streamed.Take(first, QByteArrayView(backup).sliced(first, end - first), {});
        streamed.Finish(path, backup.size());
    });
    QCOMPARE(streamed.Head(100), backup.left(100));
    QCOMPARE(ReadAll(streamed), backup);
    QCOMPARE(streamed.Position(), backup.size());
    streamed.Close();
    streamed.AwaitWhole();
}

// A failure after the program has read part of the backup ends the next read, never in an end of input.
void TestStreamedBackup::failureReachesTheReader() {
    TStreamedBackup streamed;
    streamed.Begin(100);
    streamed.Take(0, QByteArray(50, 'x'), {});
    QCOMPARE(streamed.Read(1000), QByteArray(50, 'x'));
    // A reader that is stopped while it waits gets no end of input either.
    std::stop_source readerStop;
    readerStop.request_stop();
    QCOMPARE(ErrorOf([&] { streamed.Read(1000, readerStop.get_token()); }),
             QStringLiteral("The backup's reading was stopped"));
    streamed.Fail(std::make_exception_ptr(TError(QStringLiteral("connection reset"))));
    QCOMPARE(ErrorOf([&] { streamed.Read(1000); }), QStringLiteral("connection reset"));
    QCOMPARE(ErrorOf([&] { streamed.AwaitWhole(); }), QStringLiteral("connection reset"));
}

// The download waits while a window's worth is unread, goes on once the program has read a quarter of
// it, and is let go at once when the program reads no more.
void TestStreamedBackup::holdsTheDownloadBackUntilRead() {
    const qint64 block = TStreamedBackup::Window / 4;
    const QByteArray bytes(block, 'b');
    TStreamedBackup streamed;
    std::atomic<qint64> handedOver = 0;
    std::jthread download([&] {
        for (qint64 at = 0; at < 8 * block; at += block) {
            streamed.Take(at, bytes, {});
            handedOver = at + block;
        }
    });
    QTRY_COMPARE(handedOver.load(), TStreamedBackup::Window);
    QTest::qWait(50);
    QCOMPARE(handedOver.load(), TStreamedBackup::Window);
    QCOMPARE(streamed.Read(block / 2).size(), block / 2);
    QTest::qWait(50);
    QCOMPARE(handedOver.load(), TStreamedBackup::Window);
    QCOMPARE(streamed.Read(block / 2).size(), block / 2);
    QTRY_COMPARE(handedOver.load(), TStreamedBackup::Window + block);
    streamed.Close();
    QTRY_COMPARE(handedOver.load(), 8 * block);
}

QTEST_GUILESS_MAIN(TestStreamedBackup)
#include "TestStreamedBackup.moc"
