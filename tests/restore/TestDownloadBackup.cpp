/*
 * Tests the download of a backup object from S3-compatible storage into a target file, against a
 * test server with a real bucket and a fault server whose object keys choose a misbehaviour. Each
 * test builds a request with Request or FaultRequest and runs DownloadBackup through Download,
 * which expects an outcome, or DownloadToItsEnd, which catches the error. It then checks the log
 * lines, the files left in the per-test folder and what TProgressBar heard. initTestCase makes the
 * bucket and its random backup once; init gives each test function and row an empty folder.
 */
#include "core/Error.h"
#include "restore/DownloadBackup.h"
#include "restore/DownloadRecord.h"
#include "support/FileContents.h"
#include "support/FixturePort.h"
#include "support/S3TestServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// 1 MiB and 123 bytes: with 128 KiB ranges that is eight full ranges and one of 123 bytes, and the
// log shows it as 2 MiB, sizes there being rounded up.
constexpr qint64 FaultObjectSize = 1024 * 1024 + 123;

// Small ranges, so that a backup of a few MiB is fetched in many ranges.
TDownloadRanges SmallRanges() {
    TDownloadRanges ranges;
    // At this size the 3 MiB and 1500 bytes backup takes 25 ranges, 24 full ones and one of 1500
    // bytes.
    ranges.RangeSize = 128 * 1024;
    ranges.Connections = 3;
    return ranges;
}

// The fault server's repeating pattern, the body of its /ranged objects.
QByteArray PatternBytes(qsizetype size) {
    QByteArray data(size, Qt::Uninitialized);
    // Byte i is i % 256, so a range delivered at the wrong offset or altered no longer matches.
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(i % 256);
    return data;
}

QByteArray RandomBytes(qsizetype size) {
    QByteArray data(size, Qt::Uninitialized);
    // Random bytes give each object content no other file matches, so a wrong or stale file cannot
    // pass a byte comparison.
    for (char& c : data)
        c = char(QRandomGenerator::global()->bounded(256));
    return data;
}

QString Token() {
    // A random 64-bit number in hex, drawn anew on each call, including each use of FaultRequest's
    // default argument.
    return QString::number(QRandomGenerator::global()->generate64(), 16);
}

// What the download reports of its progress, with a hook into every block.
struct TProgressBar {
    // Stays -1 until the download calls Start, so -1 after a run means no transfer began.
    qint64 Total = -1;
    qint64 ReportedBytes = 0;
    // Tests expect exactly one reset per run, ranged or not, failed or not.
    int Resets = 0;
    // Called after each Advance, with ReportedBytes already counted, so a test can act partway
    // through: stop the download or start a second one.
    std::function<void()> OnBlock;

    // The lambdas capture this, so the bar must outlive the returned sink; callers keep both as
    // locals of the same scope.
    TDownloadProgress Sink() {
        TDownloadProgress progress;
        progress.Start = [this](qint64 totalBytes) { Total = totalBytes; };
        progress.Advance = [this](qint64 count) {
            ReportedBytes += count;
            if (OnBlock)
                OnBlock();
        };
        progress.Reset = [this] { ++Resets; };
        return progress;
    }
};

// The files of a folder, sorted.
QStringList FilesIn(const QString& folder) {
    // Hidden and system files are listed too, so no leftover part or record can slip past an
    // emptiness check.
    return QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
}

// How a download that may fail ended: its error (empty when it did not fail) and its log.
struct TDownloadEnd {
    QString Error;
    QStringList Log;
};

TDownloadEnd DownloadToItsEnd(const TDownloadRequest& request, const TDownloadProgress& progress,
                              const TDownloadRanges& ranges) {
    TDownloadEnd end;
    // Only std::runtime_error is caught: its message becomes Error, and the lines logged before it
    // stay in Log.
    try {
        DownloadBackup(
            request, [&](const QString& line) { end.Log << line; }, progress, ranges);
    } catch (const std::runtime_error& e) {
        end.Error = QString::fromUtf8(e.what());
    }
    return end;
}

} // namespace

class TestDownloadBackup : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void logTellsTheStory_data();
    void logTellsTheStory();
    void fileAlreadyThere_data();
    void fileAlreadyThere();
    void stopKeepsTheCopyAndTheDownloadGoesOn();
    void partOfAnotherVersionStartsAgain();
    void failuresKeepNoTarget_data();
    void failuresKeepNoTarget();
    void rangesOnAFaultyServer_data();
    void rangesOnAFaultyServer();
    void checksumsTheStorageGives_data();
    void checksumsTheStorageGives();
    void secondDownloadOfTheSameFileIsRefused();

  private:
    TDownloadRequest Request(const QString& key) const;
    TDownloadRequest FaultRequest(const QString& fault, const QString& token = Token()) const;
    QStringList Download(const TDownloadRequest& request, TProgressBar& bar, TDownloadOutcome expected,
                         const TDownloadRanges& ranges = SmallRanges()) const;

    // Optional because the server is taken from the fixture only in initTestCase.
    std::optional<TS3TestServer> FServer;
    // A unique name, so separate runs against the same server do not share objects.
    QString FBucket;
    // The random backup put in the bucket once; downloads of it are compared with it byte for
    // byte.
    QByteArray FBackup;
    // Replaced in init, so each test function and row starts in an empty folder.
    std::unique_ptr<QTemporaryDir> FDir;
};

void TestDownloadBackup::initTestCase() {
    FServer = TS3TestServer::FromFixture();
    FBucket = TS3TestServer::UniqueBucketName(QStringLiteral("download"));
    FServer->CreateBucket(FBucket);
    // 3 MiB and 1500 bytes: logged as 4 MiB, and not a whole number of 128 KiB ranges.
    FBackup = RandomBytes(3 * 1024 * 1024 + 1500);
    FServer->PutObject(FBucket, QStringLiteral("db/Sales Office-20231118.backup"), FBackup);
}

void TestDownloadBackup::init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

TDownloadRequest TestDownloadBackup::Request(const QString& key) const {
    TDownloadRequest request;
    request.Connection = FServer->ConnectionInfo();
    // Bucket and folder joined by a slash; the malformed-setting row replaces this with a value
    // that has no slash.
    request.BucketSetting = FBucket + QStringLiteral("/db");
    request.ObjectKey = key;
    // Everything after the first slash: db/missing.backup gives missing.backup, which is also the
    // target's file name.
    request.Name = key.section(u'/', 1);
    request.TargetPath = FDir->filePath(request.Name);
    return request;
}

// An object of the fault server (see /ranged in tools/s3-fault-server): the pattern, FaultObjectSize
// bytes. The fault server counts the cuts per token: each run gets its own.
TDownloadRequest TestDownloadBackup::FaultRequest(const QString& fault, const QString& token) const {
    TDownloadRequest request;
    request.Connection.Protocol = QStringLiteral("http");
    // The fault server's port comes from the fixture; its host name is a subdomain of localhost.
    request.Connection.StorageEndpoint =
        QStringLiteral("s3.localhost:%1").arg(FixturePort(QStringLiteral("s3_fault_server")));
    request.BucketSetting = QStringLiteral("b/ranged");
    // The key carries the size, the fault and the token; arg(FaultObjectSize) fills %1, then
    // arg(fault, token) fills %2 and %3.
    request.ObjectKey = QStringLiteral("ranged/%1/%2/%3/fault.backup").arg(FaultObjectSize).arg(fault, token);
    request.Name = QStringLiteral("fault.backup");
    request.TargetPath = FDir->filePath(request.Name);
    return request;
}

QStringList TestDownloadBackup::Download(const TDownloadRequest& request, TProgressBar& bar,
                                         TDownloadOutcome expected, const TDownloadRanges& ranges) const {
    QStringList log;
    const TDownloadOutcome outcome = DownloadBackup(
        request, [&](const QString& line) { log << line; }, bar.Sink(), ranges);
    // A wrong outcome is printed and also marks the returned lines, so the caller's log comparison
    // fails with it in view.
    if (outcome != expected)
        qWarning("outcome %d, expected %d", int(outcome), int(expected));
    return outcome == expected ? log : QStringList{QStringLiteral("<unexpected outcome>")} + log;
}

// The log lines of whole downloads: where the backup went, how large, and which check it passed.
void TestDownloadBackup::logTellsTheStory_data() {
    QTest::addColumn<QString>("fault"); // empty: s3rver's backup
    QTest::addColumn<bool>("inRanges");
    QTest::addColumn<QStringList>("log"); // "<target>" stands for the target's path

    // Whole and ranged fetches must log the same two lines, naming 4 MiB for 3 MiB and 1500 bytes.
    const QStringList sales{"Downloading backup \"Sales Office-20231118.backup\" (4 MiB) to <target>",
                            "Backup \"Sales Office-20231118.backup\" saved to <target> (4 MiB, MD5 checked)"};
    QTest::newRow("one GET") << "" << false << sales;
    QTest::newRow("in ranges") << "" << true << sales;
    // A multipart ETag is no MD5 of the whole content, so the download can check only size and
    // ETag.
    QTest::newRow("multipart ETag: no MD5 to check")
        << "multipart" << true
        << QStringList{"Downloading backup \"fault.backup\" (2 MiB) to <target>",
                       "Backup \"fault.backup\" saved to <target> (2 MiB, size and ETag only)"};
}

void TestDownloadBackup::logTellsTheStory() {
    QFETCH(QString, fault);
    QFETCH(bool, inRanges);
    QFETCH(QStringList, log);
    const TDownloadRequest request =
        fault.isEmpty() ? Request(QStringLiteral("db/Sales Office-20231118.backup")) : FaultRequest(fault);
    // The fault server's ranged object is the pattern, FaultObjectSize bytes long.
    const QByteArray content = fault.isEmpty() ? FBackup : PatternBytes(FaultObjectSize);
    TProgressBar bar;

    const QStringList lines =
        Download(request, bar, TDownloadOutcome::Downloaded, inRanges ? SmallRanges() : TDownloadRanges{});

    QCOMPARE(lines, log.replaceInStrings(QStringLiteral("<target>"), request.TargetPath));
    QVERIFY(ReadAll(request.TargetPath) == content);
    // Only the target and its .etag record remain after success; no part file is left.
    QCOMPARE(FilesIn(FDir->path()), (QStringList{request.Name, request.Name + QStringLiteral(".etag")}));
    // Start got the whole size, the Advance calls add up to it, and Reset ran once.
    QCOMPARE(bar.Total, qint64(content.size()));
    QCOMPARE(bar.ReportedBytes, qint64(content.size()));
    QCOMPARE(bar.Resets, 1);
}

// A file at the target: this backup is taken as it is, without its body being asked for (the file
// is not even rewritten); anything else is left alone until the download is told to replace it.
void TestDownloadBackup::fileAlreadyThere_data() {
    QTest::addColumn<QString>("fault");   // empty: s3rver's backup
    QTest::addColumn<QString>("content"); // of the file there: same, other (same size), shorter
    QTest::addColumn<bool>("recorded");   // the record of its download is beside it
    QTest::addColumn<QString>("logLine"); // "<target>" stands for the target's path

    QTest::newRow("same backup")
        << ""
        << "same" << false
        << "Backup \"Sales Office-20231118.backup\" is already in <target> (4 MiB, MD5 checked); it is not "
           "downloaded again";
    QTest::newRow("same size, other content")
        << ""
        << "other" << false
        << "<target> is there but is not the backup \"Sales Office-20231118.backup\": "
           "its MD5 differs";
    QTest::newRow("shorter") << ""
                             << "shorter" << false
                             << "<target> is there but is not the backup \"Sales Office-20231118.backup\": "
                                "its size differs";
    QTest::newRow("multipart, recorded")
        << "multipart"
        << "same" << true
        << "Backup \"fault.backup\" is already in <target> (2 MiB, size and ETag only); it is not downloaded "
           "again";
    QTest::newRow("SSE-KMS, recorded")
        << "kms"
        << "same" << true
        << "Backup \"fault.backup\" is already in <target> (2 MiB, size and ETag only); it is not downloaded "
           "again";
    QTest::newRow("multipart, no record")
        << "multipart"
        << "same" << false
        << "<target> is there but is not the backup \"fault.backup\": no record of its download names this "
           "version";
}

void TestDownloadBackup::fileAlreadyThere() {
    QFETCH(QString, fault);
    QFETCH(QString, content);
    QFETCH(bool, recorded);
    QFETCH(QString, logLine);
    const QString token = Token();
    TDownloadRequest request = fault.isEmpty() ? Request(QStringLiteral("db/Sales Office-20231118.backup"))
                                               : FaultRequest(fault, token);
    const QByteArray backup = fault.isEmpty() ? FBackup : PatternBytes(FaultObjectSize);
    QByteArray there = backup;
    // Flips the lowest bit of the middle byte: the same size, a different MD5.
    if (content == QStringLiteral("other"))
        there[there.size() / 2] = char(there[there.size() / 2] ^ 1);
    else if (content == QStringLiteral("shorter"))
        there.chop(1);
    QVERIFY(WriteFile(request.TargetPath, there));
    if (recorded) {
        // The fault server's ETags: "<MD5>-2" for a multipart object; for an SSE-KMS one, the MD5 of the
        // backup's bytes inverted.
        QByteArray etagOf = backup;
        if (fault == QStringLiteral("kms"))
            for (char& byte : etagOf)
                byte = char(~byte);
        const QString md5 =
            QString::fromLatin1(QCryptographicHash::hash(etagOf, QCryptographicHash::Md5).toHex());
        const QString etag = fault == QStringLiteral("kms") ? QStringLiteral("\"%1\"").arg(md5)
                                                            : QStringLiteral("\"%1-2\"").arg(md5);
        // The record says the whole object, from 0 to its size, is held under this ETag; without
        // it a multipart or SSE-KMS ETag cannot vouch for the file.
        WriteDownloadRecord(RecordFileOf(request.TargetPath), {etag, backup.size(), {{0, backup.size()}}});
    }
    // Kept to show the file is not rewritten, even when it is found to be the same backup.
    const QDateTime modified = QFileInfo(request.TargetPath).lastModified();
    TProgressBar bar;

    // The bucket's backup can be checked by its MD5; the fault server's objects only through a
    // matching record.
    const bool same = content == QStringLiteral("same") && (fault.isEmpty() || recorded);
    const QStringList log =
        Download(request, bar, same ? TDownloadOutcome::AlreadyThere : TDownloadOutcome::TargetDiffers);

    QCOMPARE(log, QStringList{QString(logLine).replace(QStringLiteral("<target>"), request.TargetPath)});
    // Start was never called: neither a file found the same nor one that differs starts a
    // transfer.
    QCOMPARE(bar.Total, qint64(-1));
    QVERIFY(ReadAll(request.TargetPath) == there);
    QCOMPARE(QFileInfo(request.TargetPath).lastModified(), modified);
    if (same)
        return;

    // Told to replace it, the download does, and only then.
    request.ReplaceExisting = true;
    Download(request, bar, TDownloadOutcome::Downloaded);
    QVERIFY(ReadAll(request.TargetPath) == backup);
}

// A stop keeps both the copy that was there and what arrived; the next download goes on from there,
// fetching only what is missing, and the MD5 of the whole (the bytes already there hashed too) is checked.
void TestDownloadBackup::stopKeepsTheCopyAndTheDownloadGoesOn() {
    TDownloadRequest request = Request(QStringLiteral("db/Sales Office-20231118.backup"));
    request.ReplaceExisting = true;
    // Another file is already at the target; ReplaceExisting allows replacing it, and the stop
    // below shows it survives until the download completes.
    const QByteArray older = RandomBytes(5000);
    QVERIFY(WriteFile(request.TargetPath, older));
    std::stop_source stop;
    request.Limits.Stop = stop.get_token();
    TProgressBar bar;
    // Requests the stop once half the backup, 1573614 bytes, has been reported.
    bar.OnBlock = [&] {
        if (bar.ReportedBytes >= FBackup.size() / 2)
            stop.request_stop();
    };

    QString stopped;
    // The stop surfaces as TOperationStopped thrown out of Download, so the lines logged by that
    // run are not returned.
    try {
        Download(request, bar, TDownloadOutcome::Downloaded);
    } catch (const TOperationStopped& e) {
        stopped = e.Message();
    }
    const QString part = PartialFileOf(request.TargetPath);
    QVERIFY2(stopped.startsWith(QStringLiteral("The download of \"%1\" was stopped at ").arg(request.Name)),
             qPrintable(stopped));
    QVERIFY2(stopped.endsWith(QStringLiteral("of 4 MiB; \"%1\" is kept, and the next download of this backup "
                                             "goes on from there")
                                  .arg(part)),
             qPrintable(stopped));
    // The older file is untouched: what arrived went into the part file beside it.
    QVERIFY(ReadAll(request.TargetPath) == older);
    const std::optional<TDownloadRecord> record = ReadDownloadRecord(part + QStringLiteral(".etag"));
    QVERIFY(record);
    // The record beside the part holds some but not all of the backup.
    QVERIFY(record->Held() > 0 && record->Held() < FBackup.size());

    TProgressBar rest;
    // A default std::stop_token can never be stopped, so the second run goes to the end.
    request.Limits.Stop = {};
    const QStringList log = Download(request, rest, TDownloadOutcome::Downloaded);

    // Only the missing bytes are fetched and reported: Total is the size less what the record
    // holds.
    QCOMPARE(rest.Total, FBackup.size() - record->Held());
    QCOMPARE(rest.ReportedBytes, rest.Total);
    // The resumption point is shown in whole MiB, rounded down by the integer division, while the
    // size stays 4 MiB.
    QCOMPARE(log.first(), QStringLiteral("Downloading backup \"%1\" to %2, resumed at %3 of 4 MiB")
                              .arg(request.Name, request.TargetPath)
                              .arg(record->Held() / (1024 * 1024)));
    QCOMPARE(log.last(), QStringLiteral("Backup \"%1\" saved to %2 (4 MiB, MD5 checked)")
                             .arg(request.Name, request.TargetPath));
    // The whole backup arrived and passed its MD5 with the part's bytes included, and the part is
    // gone.
    QVERIFY(ReadAll(request.TargetPath) == FBackup);
    QVERIFY(!QFileInfo::exists(part));
}

// A part left by a download of another version of the object is of no use: the download starts again.
void TestDownloadBackup::partOfAnotherVersionStartsAgain() {
    const TDownloadRequest request = Request(QStringLiteral("db/Sales Office-20231118.backup"));
    const QString part = PartialFileOf(request.TargetPath);
    // 1 MiB of random bytes, under a record whose ETag is not the server's.
    QVERIFY(WriteFile(part, RandomBytes(1024 * 1024)));
    WriteDownloadRecord(
        part + QStringLiteral(".etag"),
        {QStringLiteral("\"0123456789abcdef0123456789abcdef\""), FBackup.size(), {{0, 1024 * 1024}}});
    TProgressBar bar;

    const QStringList log = Download(request, bar, TDownloadOutcome::Downloaded);

    QCOMPARE(log.first(),
             QStringLiteral("The partial download \"%1\" is of another version of the backup; it "
                            "starts again")
                 .arg(part));
    // All bytes were fetched and reported anew; nothing of the old part counted.
    QCOMPARE(bar.ReportedBytes, qint64(FBackup.size()));
    QVERIFY(ReadAll(request.TargetPath) == FBackup);
}

void TestDownloadBackup::failuresKeepNoTarget_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("bucketSetting"); // empty: the test's bucket and folder
    QTest::addColumn<QString>("change");        // what happens to the object once its size is known
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("log");

    const QString key = QStringLiteral("db/victim.backup");
    // 5000 bytes are logged as 1 MiB, sizes there being rounded up.
    const QString started = QStringLiteral("Downloading backup \"victim.backup\" (1 MiB) to <target>");
    // An object that cannot be read fails before the transfer starts, so only the failure line is
    // logged.
    QTest::newRow("object not there")
        << "db/missing.backup"
        << ""
        << ""
        << "The backup \"missing.backup\" is not in the bucket or cannot be read"
        << QStringList{"Download failed: The backup \"missing.backup\" is not in the "
                       "bucket or cannot be read"};
    QTest::newRow("object deleted before the transfer")
        << key << ""
        << "delete"
        << "The download of \"victim.backup\" failed: the service answered with status 404"
        << QStringList{started, "Download failed: The download of \"victim.backup\" "
                                "failed: the service answered with status 404"};
    QTest::newRow("object shortened before the transfer")
        << key << ""
        << "shorten"
        << "The download of \"victim.backup\" ended after 1000 of 5000 bytes"
        << QStringList{started, "Download failed: The download of \"victim.backup\" "
                                "ended after 1000 of 5000 bytes"};
    QTest::newRow("malformed bucket setting")
        << key << "no-folder"
        << ""
        << "Invalid bucket configuration" << QStringList{"Download failed: Invalid bucket configuration"};
}

void TestDownloadBackup::failuresKeepNoTarget() {
    QFETCH(QString, key);
    QFETCH(QString, bucketSetting);
    QFETCH(QString, change);
    QFETCH(QString, error);
    QFETCH(QStringList, log);

    // Written afresh for each row, since the delete and shorten rows change it.
    FServer->PutObject(FBucket, QStringLiteral("db/victim.backup"), RandomBytes(5000));
    TDownloadRequest request = Request(key);
    if (!bucketSetting.isEmpty())
        request.BucketSetting = bucketSetting;
    TProgressBar bar;
    // An empty hook; only Start is replaced below.
    bar.OnBlock = [] {};
    TDownloadProgress progress = bar.Sink();
    // Start gets the size once the download knows it, so the change falls after the size is known
    // and before the bytes come; 1000 bytes replace the 5000 expected.
    progress.Start = [&](qint64) {
        if (change == QStringLiteral("delete"))
            FServer->DeleteObject(FBucket, key);
        else if (change == QStringLiteral("shorten"))
            FServer->PutObject(FBucket, key, RandomBytes(1000));
    };

    // Default ranges, as in the one-GET rows of the other tests.
    const TDownloadEnd end = DownloadToItsEnd(request, progress, {});
    QCOMPARE(end.Error, error);
    QCOMPARE(end.Log, log.replaceInStrings(QStringLiteral("<target>"), request.TargetPath));
    // Neither a target nor a part nor a record remains after any of these failures.
    QCOMPARE(FilesIn(FDir->path()), QStringList());
}

void TestDownloadBackup::rangesOnAFaultyServer_data() {
    QTest::addColumn<QString>("fault"); // see /ranged in tools/s3-fault-server
    QTest::addColumn<QString>("error"); // empty: the backup arrives whole
    QTest::addColumn<bool>("partKept"); // what arrived stays for the next download

    // In the first row the cut ranges are fetched again and the backup arrives whole; in the
    // second the transfer error ends the download, and what arrived is kept.
    QTest::newRow("ranges cut off are resumed") << "cut2"
                                                << "" << false;
    QTest::newRow("a range cut off once too often")
        << "cut99"
        << "Error reading data: (18) Transferred a partial file" << true;
    QTest::newRow("object replaced during the download")
        << "changed"
        << "The backup \"fault.backup\" changed on the server during the download" << false;
    QTest::newRow("multipart object spliced from two versions")
        << "flip"
        << "The backup \"fault.backup\" changed on the server during the download" << false;
    // A 200 answer to a range request is refused, whether its body ends or not, and nothing is
    // kept.
    QTest::newRow("server that ignores ranges")
        << "whole"
        << "The server sent the whole of \"fault.backup\" where a part was asked for (status 200)" << false;
    QTest::newRow("server that ignores ranges, endless body")
        << "endless"
        << "The server sent the whole of \"fault.backup\" where a part was asked for (status 200)" << false;
}

void TestDownloadBackup::rangesOnAFaultyServer() {
    QFETCH(QString, fault);
    QFETCH(QString, error);
    QFETCH(bool, partKept);
    const TDownloadRequest request = FaultRequest(fault);
    TProgressBar bar;

    const TDownloadEnd end = DownloadToItsEnd(request, bar.Sink(), SmallRanges());
    QCOMPARE(end.Error, error);
    // One reset per run, even when the download fails.
    QCOMPARE(bar.Resets, 1);
    if (error.isEmpty()) {
        QVERIFY(ReadAll(request.TargetPath) == PatternBytes(FaultObjectSize));
        QCOMPARE(bar.ReportedBytes, FaultObjectSize);
        return;
    }
    QCOMPARE(end.Log.last(), QStringLiteral("Download failed: ") + error);
    // The part file is the target's name with .part, its .etag record beside it.
    const QString part = request.Name + QStringLiteral(".part");
    const QStringList kept = partKept ? QStringList{part, part + QStringLiteral(".etag")} : QStringList();
    QCOMPARE(FilesIn(FDir->path()), kept);
}

// The object's own checksums (see /ranged in tools/s3-fault-server, all under multipart ETags): a
// full-object checksum or the MD5s of parts of a size the server tells are checked on the way, and a
// backup that fails them is not kept; what the server does not tell leaves size and ETag only.
void TestDownloadBackup::checksumsTheStorageGives_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("inRanges");
    QTest::addColumn<QString>("check"); // empty: the download fails, its file is not kept
    QTest::addColumn<QString>("error");

    // One row per full-object checksum, each fetched in ranges; CRC64NVME is tried again in one
    // GET below.
    for (const QString algorithm : {"CRC32", "CRC32C", "CRC64NVME", "SHA1", "SHA256"})
        QTest::addRow("%s", qPrintable(algorithm))
            << "sum-" + algorithm.toLower() << true << algorithm + " checked" << QString();
    QTest::newRow("CRC64NVME, one GET") << "sum-crc64nvme" << false << "CRC64NVME checked" << QString();
    // %1 names what the content failed: one checksum, or the MD5s of the parts.
    const QString damaged =
        QStringLiteral("The backup \"fault.backup\" arrived damaged: its content does not match "
                       "%1 the storage gives for it");
    QTest::newRow("CRC32C of other bytes")
        << "badsum-crc32c" << true << QString() << damaged.arg("the CRC32C checksum");
    QTest::newRow("SHA256 of other bytes, one GET")
        << "badsum-sha256" << false << QString() << damaged.arg("the SHA256 checksum");
    QTest::newRow("composite checksum") << "composite" << true << "size and ETag only" << QString();
    QTest::newRow("parts of a told size") << "parts" << true << "part MD5s checked" << QString();
    QTest::newRow("spliced, parts told")
        << "spliced" << true << QString() << damaged.arg("the MD5s of its parts (its multipart ETag)");
    QTest::newRow("spliced, parts not told")
        << "spliced-unanswered" << true << "size and ETag only" << QString();
    // The ETag of an SSE-KMS object is no MD5 of its content: nothing is damaged.
    QTest::newRow("SSE-KMS, no MD5 in its ETag") << "kms" << false << "size and ETag only" << QString();
    // Parts of other sizes than the first's give other part MD5s: no sign of damage.
    QTest::newRow("parts of uneven sizes") << "uneven" << true << "size and ETag only" << QString();
}

void TestDownloadBackup::checksumsTheStorageGives() {
    QFETCH(QString, fault);
    QFETCH(bool, inRanges);
    QFETCH(QString, check);
    QFETCH(QString, error);
    const TDownloadRequest request = FaultRequest(fault);
    TProgressBar bar;

    const TDownloadEnd end =
        DownloadToItsEnd(request, bar.Sink(), inRanges ? SmallRanges() : TDownloadRanges{});

    QCOMPARE(end.Error, error);
    if (!error.isEmpty()) {
        QCOMPARE(end.Log.last(), QStringLiteral("Download failed: ") + error);
        QCOMPARE(FilesIn(FDir->path()), QStringList());
        return;
    }
    QCOMPARE(
        end.Log.last(),
        QStringLiteral("Backup \"fault.backup\" saved to %1 (2 MiB, %2)").arg(request.TargetPath, check));
    if (fault == QStringLiteral("uneven"))
        QVERIFY(
            end.Log.contains(QStringLiteral("The backup \"fault.backup\" was uploaded in parts of different "
                                            "sizes, which its parts' MD5s cannot check")));
    // Without a checksum for it, a spliced object goes through: its ranges after the first are other bytes.
    QByteArray content = PatternBytes(FaultObjectSize);
    // Inverts every byte from 131072, the SmallRanges range size, onward: the spliced object's
    // ranges after the first came from the other version.
    if (fault.startsWith(QStringLiteral("spliced")))
        for (qsizetype at = SmallRanges().RangeSize; at < content.size(); ++at)
            content[at] = char(~content[at]);
    QVERIFY(ReadAll(request.TargetPath) == content);
}

void TestDownloadBackup::secondDownloadOfTheSameFileIsRefused() {
    const TDownloadRequest request = Request(QStringLiteral("db/Sales Office-20231118.backup"));
    TProgressBar bar;
    QString secondError;
    // The window processes events between blocks, so a second Download of the same row can start there.
    bar.OnBlock = [&] {
        if (!secondError.isEmpty())
            return;
        try {
            TProgressBar other;
            // A second download of the same request, started while the first still holds the part
            // file.
            DownloadBackup(
                request, [](const QString&) {}, other.Sink());
            // Reached only if the second download returned; the compare below then fails showing
            // "accepted".
            secondError = QStringLiteral("accepted");
        } catch (const std::runtime_error& e) {
            secondError = QString::fromUtf8(e.what());
        }
    };

    // One GET for the first download; its blocks still reach OnBlock.
    Download(request, bar, TDownloadOutcome::Downloaded, {});

    // The refusal gives the part file in use as its reason.
    QCOMPARE(secondError,
             QStringLiteral("The backup \"%1\" is being downloaded by another Corvane (\"%2\" is in use)")
                 .arg(request.Name, PartialFileOf(request.TargetPath)));
    // The refused attempt did not disturb the first: the target holds the whole backup.
    QVERIFY(ReadAll(request.TargetPath) == FBackup);
}

QTEST_GUILESS_MAIN(TestDownloadBackup)
#include "TestDownloadBackup.moc"
