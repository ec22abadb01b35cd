/*
 * Drives the signed-in main window end to end against a real PostgreSQL cluster and bucket.
 * initTestCase builds a small source database, dumps it and uploads the dump as the only backup
 * under the bucket's db/ prefix, and each test then opens a window on that prefix through
 * SignedInWindow. Dialog answers are queued beforehand with the SetNext…Answer functions. Results
 * are read back from the log lines, the error boxes TAppTestBed collects, widgets found by object
 * name, and the cluster's databases. FCluster, FBucket and FDumpPath are set once and shared by
 * every test. Where pg_restore must misbehave, PgRestoreStandIn puts a shell script ahead of it on
 * PATH for the length of one test.
 */
#include "app/AppDialogs.h"
#include "app/CorvaneForm.h"
#include "catalogue/CatalogueTable.h"
#include "core/Platform.h"
#include "support/AppTestBed.h"
#include "support/Control.h"
#include "support/LogMessages.h"
#include "support/MemoryFigures.h"
#include "support/PgTestCluster.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The backup's key in the bucket and its file name in the working folder. It holds a space, so the
// log lines quote it, and the name prompt is expected to propose TargetDatabase for it.
const QString BackupName = QStringLiteral("Sales Office-20231118.backup");
const QString SourceDatabase = QStringLiteral("corvane_window_source");
const QString TargetDatabase = QStringLiteral("salesoffice");
// Ordered by id so the target and source databases can be compared row for row as text.
const QString RowsQuery = QStringLiteral("SELECT id, city, opened FROM offices ORDER BY id");

// The most memory this process has held so far.
qint64 PeakMemoryKiB() {
    // VmHWM in the kernel's per-process status file is the resident-set high-water mark in KiB.
    // The function returns -1 when the file can't be opened or the line is absent.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as "VmHWM:    5120 kB" loses its six-character tag and is trimmed to "5120
        // kB". Split on the space, it gives 5120.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').constFirst().toLongLong();
    }
    return -1;
}

// The log lines of a whole download of the backup into the file at path, of size bytes.
QStringList DownloadLines(const QString& path, qint64 size) {
    // Rounds up to whole MiB: 1 byte gives 1 MiB, 1,048,576 bytes give 1 MiB, and 1,048,577 bytes
    // give 2 MiB.
    const QString mib = QStringLiteral("%1 MiB").arg((size + 1024 * 1024 - 1) / (1024 * 1024));
    return {QStringLiteral("Downloading backup \"%1\" (%2) to %3").arg(BackupName, mib, path),
            QStringLiteral("Backup \"%1\" saved to %2 (%3, MD5 checked)").arg(BackupName, path, mib)};
}

// Any line holding the download's opening words counts, so this holds whether or not the download
// finished.
bool DownloadStarted(const QStringList& log) {
    return !log.filter(QStringLiteral("Downloading backup")).isEmpty();
}

} // namespace

// Download and restore through the main window: s3rver and a throw-away PostgreSQL cluster on loopback,
// the real client programs.
class TestMainWindowRestore : public QObject {
    Q_OBJECT

  private:
    // Optional because the cluster can only be made from the fixture in initTestCase.
    std::optional<TPgTestCluster> FCluster;
    QString FBucket;
    QString FDumpPath;
    // Owns the folder of FDumpPath and lives as long as the test object, because every test reads
    // the dump for sizes and contents.
    QTemporaryDir FDumps;

    // Puts a pg_restore first on PATH that lists the archive and tells its version as the real one does,
    // and runs the script given instead of a restore; PATH is put back when the guard goes.
    [[nodiscard]] auto PgRestoreStandIn(const QByteArray& restoreScript) {
        // Shared with the returned guard, so the folder and the script in it live exactly as long
        // as the guard.
        auto standIns = std::make_shared<QTemporaryDir>();
        const QString realPgRestore = QStandardPaths::findExecutable(QStringLiteral("pg_restore"));
        QFile standIn(standIns->filePath(QStringLiteral("pg_restore")));
        if (realPgRestore.isEmpty() || !standIn.open(QIODevice::WriteOnly))
            qFatal("cannot make the pg_restore stand-in");
        // When the first argument is --list or --version, the script execs the real program with
        // all arguments, so the window sees a genuine archive listing and version. Any other call
        // runs restoreScript instead.
        standIn.write("#!/bin/sh\ncase \"$1\" in --list | --version) exec '" + realPgRestore.toUtf8() +
                      "' \"$@\" ;; esac\n" + restoreScript + "\n");
        standIn.close();
        standIn.setPermissions(standIn.permissions() | QFileDevice::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(standIns->path()) + ':' + path);
        // Dropping the guard at once would restore PATH at once, hence nodiscard on the function.
        // Callers keep it in a local for the whole test.
        return qScopeGuard([path, standIns] { qputenv("PATH", path); });
    }

    std::unique_ptr<TCorvaneEditorForm> SignedInWindow(TAppTestBed& bed, const QString& workingFolder) {
        // Opens the bucket's db prefix, where initTestCase stored the backup, and signs in as the
        // cluster's user.
        return bed.SignedInWindow(FBucket + QStringLiteral("/db"), workingFolder,
                                  QString::fromLatin1(TPgTestCluster::User));
    }

  private slots:
    void initTestCase() {
        FCluster = TPgTestCluster::FromFixture();
        // One row has a non-ASCII city and one a NULL date, so comparing the restored copy also
        // covers text encoding and nulls.
        FCluster->CreateDatabase(
            SourceDatabase,
            QStringLiteral("CREATE TABLE offices (id integer PRIMARY KEY, city text, opened date);"
                           "INSERT INTO offices VALUES (1, 'Recife', '2019-03-01'),"
                           " (2, 'São Paulo', '2021-07-15'), (3, 'Porto Alegre', NULL);"));
        FDumpPath = FDumps.filePath(QStringLiteral("sample.backup"));
        // The dump file is also the reference for download sizes and for the byte-for-byte check
        // of downloaded files.
        FCluster->Dump(SourceDatabase, FDumpPath);
        TS3TestServer server = TS3TestServer::FromFixture();
        FBucket = TS3TestServer::UniqueBucketName(QStringLiteral("window-restore"));
        server.CreateBucket(FBucket);
        // Stored under db/, the prefix SignedInWindow opens, with the backup's name.
        server.PutFile(FBucket, QStringLiteral("db/") + BackupName, FDumpPath);
    }

    void restoreThroughTheWindow() {
        TAppTestBed bed;
        // The target already exists, so the window must ask before replacing it. The stale table
        // marks the old copy.
        FCluster->CreateDatabase(TargetDatabase, QStringLiteral("CREATE TABLE stale (note text);"));
        QTemporaryDir workingFolder;
        auto form = SignedInWindow(bed, workingFolder.path());
        // The single uploaded backup is the current catalogue row, so Restore acts on it.
        QCOMPARE(form->CdsObject().FieldAsText(TCatalogueField::Name), BackupName);
        // A line from before the restore. The log check below expects the restore's own first line
        // at the top, so the log is expected to start afresh once the restore goes ahead.
        form->Log(QStringLiteral("an earlier line"));
        // The real pg_restore runs with the jobs the window shows.
        Control<QSpinBox>(*form, "EdtRestoreJobs")->setValue(2);

        QString proposed;
        // Accepts the proposed name unchanged and records it, so the test can check it is
        // salesoffice.
        SetNextDatabaseNameAnswer([&](const QString& name) -> std::optional<QString> {
            proposed = name;
            return name;
        });
        // The database exists: the question comes before anything is downloaded.
        QString replaced;
        bool askedBeforeTheDownload = false;
        SetNextReplaceDatabaseAnswer([&](const QString& database) {
            replaced = database;
            // Reads the log while the question is open: no download line yet proves the question
            // came first.
            askedBeforeTheDownload = !DownloadStarted(LogMessages(*form));
            return true;
        });
        QTest::mouseClick(Control<QPushButton>(*form, "BtnRestore"), Qt::LeftButton);

        // Once the name is given the restore runs beside the window: the commands that would start
        // another operation are off and ignored, Stop is on, and the busy cursor is over the grid, not
        // over Stop.
        auto* download = Control<QAction>(*form, "mniDownload");
        auto* stop = Control<QPushButton>(*form, "BtnStop");
        auto* grid = Control<QTableView>(*form, "GridFiles");
        QVERIFY(!Control<QPushButton>(*form, "BtnRestore")->isEnabled());
        QVERIFY(!Control<QPushButton>(*form, "BtnConnect")->isEnabled());
        QVERIFY(!download->isEnabled());
        QVERIFY(stop->isEnabled());
        QCOMPARE(grid->viewport()->cursor().shape(), Qt::BusyCursor);
        QVERIFY(stop->cursor().shape() != Qt::BusyCursor);
        // Both the menu command and a grid double-click would start another operation. With the
        // restore running they must be ignored, which the single download in the expected log
        // confirms.
        download->trigger();
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton);
        TAppTestBed::WaitUntilIdle(*form);

        QCOMPARE(proposed, TargetDatabase);
        QCOMPARE(replaced, TargetDatabase);
        QVERIFY(askedBeforeTheDownload);
        QCOMPARE(bed.ErrorBoxes, QStringList());
        // The quoted native path that the command lines carry for the backup file.
        const QString file = u'"' + JoinNativePath(workingFolder.path(), BackupName) + u'"';
        const QString psql =
            QStringLiteral("psql -X -q -A -t -v ON_ERROR_STOP=1 -U postgres -w -d postgres -c ");
        // Temporary database names end in twelve hex digits that change on each run. They become
        // <token> so the expected lines are fixed: corvane_restoring_0123456789ab becomes
        // corvane_restoring_<token>.
        static const QRegularExpression token(QStringLiteral("(corvane_(restoring|replaced)_)[0-9a-f]{12}"));
        QStringList log = LogMessages(*form).replaceInStrings(token, QStringLiteral("\\1<token>"));
        QCOMPARE(log.constFirst(), QStringLiteral("Checking the PostgreSQL client programs"));
        const QStringList downloaded =
            DownloadLines(JoinNativePath(workingFolder.path(), BackupName), QFileInfo(FDumpPath).size());
        // The client-program check lines depend on what is installed, so only the lines from the
        // database check on are compared.
        log = log.mid(log.indexOf(QStringLiteral("Checking database: salesoffice")));
        // The programs' file names as this system spells them ("psql.exe" on Windows).
        for (QString& line : log) {
            for (const char* program : {"pg_restore", "psql", "createdb", "dropdb"}) {
                // A line that starts with the platform's spelling and a space gets the bare name
                // in its place, so one expected list serves every system.
                const QString name = ProgramFileName(QString::fromLatin1(program));
                if (line.startsWith(name + u' '))
                    line = QString::fromLatin1(program) + line.mid(name.size());
            }
        }
        // The download logs its end on its own thread: before pg_restore reads the whole file.
        const qsizetype saved = log.indexOf(downloaded[1]);
        QVERIFY(saved >= 0 && saved < log.indexOf(QStringLiteral("pg_restore --list -- ") + file));
        log.removeAt(saved);
        // The backup goes into a temporary database first. Two renames in one transaction then
        // move the old salesoffice aside and give the restored copy its name, so both take effect
        // together. The old copy is dropped only after completion is reported.
        QCOMPARE(
            log,
            (QStringList{
                "Checking database: salesoffice", "Checking that \"salesoffice\" can be replaced",
                downloaded[0], "Checking backup file",
                "pg_restore restores the backup with 2 jobs once it has downloaded",
                "Creating database: corvane_restoring_<token> (temporary, for \"salesoffice\")",
                "createdb -U postgres -w -T template0 -O postgres -- corvane_restoring_<token>",
                "pg_restore --list -- " + file,
                "Restoring database: corvane_restoring_<token> (temporary, for \"salesoffice\")",
                "pg_restore -U postgres -w -j 2 --verbose -d dbname='corvane_restoring_<token>' -- " + file,
                "Replacing database: salesoffice",
                psql + "\"BEGIN; ALTER DATABASE \\\"salesoffice\\\" RENAME TO "
                       "\\\"corvane_replaced_<token>\\\"; ALTER DATABASE "
                       "\\\"corvane_restoring_<token>\\\" RENAME TO \\\"salesoffice\\\"; COMMIT\"",
                "The operation has been completed",
                "Dropping database: corvane_replaced_<token> (the old \"salesoffice\")",
                "dropdb -U postgres -w --if-exists --force -- corvane_replaced_<token>"}));
        // The old database was dropped after the restore was reported.
        const QString dropped = LogMessages(*form).filter(QStringLiteral("Dropping database: ")).constLast();
        // section(' ', 2, 2) takes the third space-separated word, so "Dropping database:
        // corvane_replaced_x (the old …)" gives corvane_replaced_x. The unredacted log is used so
        // the real name is looked up.
        QVERIFY(!FCluster->DatabaseExists(dropped.section(u' ', 2, 2)));
        // Matching rows show the stale content was replaced by the backup's.
        QCOMPARE(FCluster->Query(TargetDatabase, RowsQuery), FCluster->Query(SourceDatabase, RowsQuery));
        // The restore does not leave the downloaded backup in the working folder, unlike Download.
        QVERIFY(QDir(workingFolder.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        // After the run the window is back at rest: progress cleared, Connect on, Stop off, an
        // arrow cursor and no application-wide override cursor.
        QCOMPARE(Control<QProgressBar>(*form, "ProgressBar")->value(), 0);
        QVERIFY(Control<QPushButton>(*form, "BtnConnect")->isEnabled());
        QVERIFY(!Control<QPushButton>(*form, "BtnStop")->isEnabled());
        QCOMPARE(Control<QTableView>(*form, "GridFiles")->viewport()->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // Temporary databases an earlier restore left behind are named in the log and offered for dropping
    // once the restore goes ahead: dropped before the download on Drop, left as they are on Keep.
    void leftoversOfAnEarlierRestore_data() {
        QTest::addColumn<bool>("drop");
        QTest::newRow("Drop") << true;
        QTest::newRow("Keep") << false;
    }
    void leftoversOfAnEarlierRestore() {
        QFETCH(bool, drop);
        // Names in the pattern of the window's temporary databases, as an earlier restore would
        // have left them.
        const QStringList leftovers{QStringLiteral("corvane_replaced_00000000cafe"),
                                    QStringLiteral("corvane_restoring_00000000beef")};
        for (const QString& leftover : leftovers)
            FCluster->CreateDatabase(leftover, QStringLiteral("SELECT 1"));
        // Drops both even when a check fails or the row keeps them, so later rows and tests find
        // none.
        const auto dropAll = qScopeGuard([&] {
            for (const QString& leftover : leftovers)
                FCluster->DropDatabase(leftover);
        });
        TAppTestBed bed;
        QTemporaryDir workingFolder;
        auto form = SignedInWindow(bed, workingFolder.path());
        SetNextDatabaseNameAnswer([](const QString& name) { return std::optional(name); });
        SetNextReplaceDatabaseAnswer([](const QString&) { return true; });
        QStringList offered;
        SetNextLeftoverDatabasesAnswer([&](const QStringList& names) {
            offered = names;
            // The row's answer: true drops the leftovers and false keeps them.
            return drop;
        });
        // Starts the restore through the grid's double-click handler rather than a click on
        // Restore.
        form->GridFilesDblClick();
        TAppTestBed::WaitUntilIdle(*form);

        QCOMPARE(bed.ErrorBoxes, QStringList());
        // Both names are offered, in the order they were created.
        QCOMPARE(offered, leftovers);
        const QStringList log = LogMessages(*form);
        QVERIFY(
            log.contains(QStringLiteral("Temporary databases left by an earlier restore: "
                                        "corvane_replaced_00000000cafe, corvane_restoring_00000000beef")));
        QVERIFY(log.contains(QStringLiteral("The operation has been completed")));
        for (const QString& leftover : leftovers)
            QCOMPARE(FCluster->DatabaseExists(leftover), !drop);
        // Whichever answer is given, the restore itself completes.
        QCOMPARE(FCluster->Query(TargetDatabase, RowsQuery), FCluster->Query(SourceDatabase, RowsQuery));
    }

    // Cancelled at the name prompt, at the question before replacing the database, or at the one before
    // replacing another file of the backup's name: nothing is downloaded and the database stays as it was.
    // A cancelled prompt leaves the log as it was.
    void cancelChangesNothing_data() {
        QTest::addColumn<QString>("question"); // the one answered Cancel: "name", "database" or "file"
        QTest::newRow("at the name prompt") << "name";
        QTest::newRow("at the question before replacing") << "database";
        QTest::newRow("at the question before replacing a file") << "file";
    }
    void cancelChangesNothing() {
        QFETCH(QString, question);
        TAppTestBed bed;
        // The target exists with a marker table that must still be there at the end.
        FCluster->CreateDatabase(TargetDatabase, QStringLiteral("CREATE TABLE stale (note text);"));
        QTemporaryDir workingFolder;
        const QString file = JoinNativePath(workingFolder.path(), BackupName);
        // A five-byte file that bears the backup's name but is not the backup, so the window must
        // ask before replacing it.
        if (question == QStringLiteral("file")) {
            QFile other(file);
            QVERIFY(other.open(QIODevice::WriteOnly) && other.write("other") == 5);
        }
        auto form = SignedInWindow(bed, workingFolder.path());
        form->Log(QStringLiteral("an earlier line"));
        // Only the "name" row cancels here, and nullopt is the Cancel answer.
        SetNextDatabaseNameAnswer([&](const QString& name) -> std::optional<QString> {
            if (question == QStringLiteral("name"))
                return std::nullopt;
            return name;
        });
        // Answers true except in the "database" row.
        SetNextReplaceDatabaseAnswer([&](const QString&) { return question != QStringLiteral("database"); });
        QString asked;
        SetNextReplaceBackupFileAnswer([&](const QString& path) {
            asked = path;
            // Always answers Cancel. The check of asked below shows only the "file" row reaches
            // this question.
            return false;
        });
        form->GridFilesDblClick();
        TAppTestBed::WaitUntilIdle(*form);
        // Clears the queued answers: rows that cancel earlier never use them, and they capture
        // this function's locals by reference.
        SetNextReplaceDatabaseAnswer({});
        SetNextReplaceBackupFileAnswer({});
        const QStringList log = LogMessages(*form);
        // A cancel after a prompt ends the log with a line saying nothing was downloaded, while a
        // cancel at the name prompt adds no line at all.
        if (question == QStringLiteral("database"))
            QCOMPARE(log.constLast(), QStringLiteral("The restore was cancelled; nothing was downloaded"));
        else if (question == QStringLiteral("file"))
            QCOMPARE(
                log.constLast(),
                QStringLiteral("The restore was cancelled; nothing was downloaded and %1 stays as it was")
                    .arg(file));
        else
            QCOMPARE(log, QStringList{QStringLiteral("an earlier line")});
        // Only the "file" row is asked about the file, and it is given the file's full native
        // path.
        QCOMPARE(asked, question == QStringLiteral("file") ? file : QString());
        QVERIFY(!DownloadStarted(log));
        // The "file" row's own file is still there, and the other rows leave no file.
        QCOMPARE(QDir(workingFolder.path()).entryList(QDir::Files),
                 question == QStringLiteral("file") ? QStringList{BackupName} : QStringList());
        // to_regclass yields NULL for a missing table, so t means stale still exists.
        QCOMPARE(FCluster->Query(TargetDatabase, QStringLiteral("SELECT to_regclass('stale') IS NOT NULL")),
                 QStringLiteral("t"));
        // The window is usable again: Restore is on and no override cursor is left.
        QVERIFY(Control<QPushButton>(*form, "BtnRestore")->isEnabled());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QVERIFY(bed.ErrorBoxes.isEmpty());
    }

    // Stop, or the window destroyed, while pg_restore runs (a stand-in that lists the archive as the real
    // one does, then restores nothing until it is ended): the program is ended, the database of that name
    // is as it was, and neither the database being restored nor the backup file is left behind.
    void stopDuringPgRestoreChangesNothing_data() {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("Stop") << false;
        QTest::newRow("window destroyed") << true;
    }
    void stopDuringPgRestoreChangesNothing() {
#ifdef Q_OS_WIN
        QSKIP("its pg_restore stand-in is a shell script (test_windows_restore stops a program on Windows)");
#endif
        QFETCH(bool, destroy);
        TAppTestBed bed;
        // The row in stale, read after the stop, proves the existing database was not touched.
        FCluster->CreateDatabase(
            TargetDatabase,
            QStringLiteral("CREATE TABLE stale (note text); INSERT INTO stale VALUES ('kept');"));
        // The restore call becomes a 60-second sleep. exec makes sleep the very process the window
        // started, so ending that process ends the wait.
        const auto standIn = PgRestoreStandIn("exec sleep 60");

        QTemporaryDir workingFolder;
        auto form = SignedInWindow(bed, workingFolder.path());
        SetNextDatabaseNameAnswer([](const QString& name) { return std::optional(name); });
        SetNextReplaceDatabaseAnswer([](const QString&) { return true; });
        QTest::mouseClick(Control<QPushButton>(*form, "BtnRestore"), Qt::LeftButton);
        auto* bar = Control<QProgressBar>(*form, "ProgressBar");
        // This text appears while pg_restore runs with nothing restored yet, so Stop or the
        // teardown lands mid-restore. QTRY_VERIFY2 polls while the event loop turns.
        QTRY_VERIFY2(bar->text().startsWith(QStringLiteral("0 % · 0 of ")), qPrintable(bar->text()));
        QVERIFY(bar->text().endsWith(QStringLiteral(" items")));
        if (destroy) {
            // Destroying the window must end everything the restore started.
            form.reset();
            // Gives the event loop 50 ms before the process list is read.
            QTest::qWait(50);
            // Nothing the restore started runs on.
            QProcess children;
            // pgrep -P lists the processes whose parent is this one, so empty output means no
            // child remains.
            children.start(QStringLiteral("pgrep"),
                           {QStringLiteral("-P"), QString::number(QCoreApplication::applicationPid())});
            QVERIFY(children.waitForFinished());
            QCOMPARE(children.readAllStandardOutput(), QByteArray());
        } else {
            // With Stop, the log must name the stop and end with the line saying the target was
            // unchanged.
            QTest::mouseClick(Control<QPushButton>(*form, "BtnStop"), Qt::LeftButton);
            TAppTestBed::WaitUntilIdle(*form);
            const QStringList log = LogMessages(*form);
            QVERIFY(log.contains(QStringLiteral("Stopping: The restore")));
            QCOMPARE(log.last(),
                     QStringLiteral("pg_restore was stopped; the database \"salesoffice\" was not changed"));
        }
        QVERIFY(bed.ErrorBoxes.isEmpty());
        QCOMPARE(FCluster->Query(TargetDatabase, QStringLiteral("SELECT note FROM stale")),
                 QStringLiteral("kept"));
        // LIKE with \_ matches a literal underscore, so this counts the corvane_restoring_ and
        // corvane_replaced_ databases, of which none may be left.
        QCOMPARE(FCluster->Query(
                     QStringLiteral("postgres"),
                     QStringLiteral("SELECT count(*) FROM pg_database WHERE datname LIKE 'corvane\\_re%'")),
                 QStringLiteral("0"));
        // The downloaded backup was removed as well.
        QVERIFY(QDir(workingFolder.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }

    // A client program that writes 200 MiB of output: the window stays live, the log shows the first and
    // the last lines with the count of those left out, and the memory stays flat.
    void floodOfOutputKeepsTheWindowLive() {
#ifdef Q_OS_WIN
        QSKIP("its pg_restore stand-in is a shell script");
#endif
        TAppTestBed bed;
        const auto standIn = PgRestoreStandIn("'" CORVANE_FLOODING_PROGRAM "' 200\nexit 1");
        FCluster->CreateDatabase(TargetDatabase, QStringLiteral("CREATE TABLE stale (note text);"));
        QTemporaryDir workingFolder;
        auto form = SignedInWindow(bed, workingFolder.path());
        int ticks = 0;
        // Ticks every 10 ms on the GUI thread. They only add up if the event loop keeps turning
        // while the output pours in.
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(10);
        // Taken before the run, so only growth during the run is measured.
        const qint64 peakBefore = PeakMemoryKiB();
        SetNextDatabaseNameAnswer([](const QString& name) { return std::optional(name); });
        SetNextReplaceDatabaseAnswer([](const QString&) { return true; });
        QTest::mouseClick(Control<QPushButton>(*form, "BtnRestore"), Qt::LeftButton);
        // Waits up to 240,000 ms, four minutes, for the failed restore to end.
        QVERIFY(QTest::qWaitFor([&] { return !form->IsOperationRunning(); }, 240000));

        // More than 20 ticks means at least 200 ms of timer events were handled, so the window did
        // not freeze.
        QVERIFY2(ticks > 20, qPrintable(QString::number(ticks)));
        const qint64 growthKiB = PeakMemoryKiB() - peakBefore;
        // Checked only when MemoryFiguresHold. The bound is 50 × 1024 KiB, or 50 MiB.
        if (MemoryFiguresHold)
            QVERIFY2(growthKiB < 50 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(growthKiB)));
        // The failure raises exactly one error box.
        QCOMPARE(bed.ErrorBoxes.size(), 1);
        QVERIFY2(bed.ErrorBoxes.constFirst().startsWith(QStringLiteral("pg_restore failed with exit code 1")),
                 qPrintable(bed.ErrorBoxes.constFirst()));
        const QStringList log = LogMessages(*form);
        // Fewer than 20,000 lines shows the output was cut down. A marker such as "… 1,234,567
        // lines not shown" tells how much.
        QVERIFY(log.size() < 20000);
        static const QRegularExpression dropped(QStringLiteral("^… [0-9,]+ lines not shown$"));
        QVERIFY(!log.filter(dropped).isEmpty());
        // The temporary database is removed after a failure too.
        QCOMPARE(FCluster->Query(
                     QStringLiteral("postgres"),
                     QStringLiteral("SELECT count(*) FROM pg_database WHERE datname LIKE 'corvane\\_re%'")),
                 QStringLiteral("0"));
    }

    // Download keeps the backup; a second Download finds it there; a file of its name that is not the
    // backup is replaced only when the user answers Replace, and Cancel leaves it as it is.
    void downloadKeepsTheBackupInTheWorkingFolder() {
        TAppTestBed bed;
        QTemporaryDir workingFolder;
        // The trailing slash checks that the log still shows the folder and the name joined by a
        // single separator, as path is built below.
        auto form = SignedInWindow(bed, workingFolder.path() + QStringLiteral("/"));
        const QString path = workingFolder.filePath(BackupName);
        QFile original(FDumpPath);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray backup = original.readAll();
        // The same rounding up to whole MiB as DownloadLines.
        const QString mib = QStringLiteral("%1 MiB").arg((backup.size() + 1024 * 1024 - 1) / (1024 * 1024));
        auto download = [&] {
            // Each call clears the log first, so it returns only its own lines.
            Control<QPlainTextEdit>(*form, "MemoLog")->clear();
            Control<QAction>(*form, "mniDownload")->trigger();
            TAppTestBed::WaitUntilIdle(*form);
            return LogMessages(*form);
        };

        QCOMPARE(download(), DownloadLines(path, backup.size()));
        // The second Download finds the file with a matching MD5, so nothing is fetched again.
        QCOMPARE(download(),
                 QStringList{QStringLiteral("Backup \"%1\" is already in %2 (%3, MD5 checked); it "
                                            "is not downloaded again")
                                 .arg(BackupName, path, mib)});
        // The progress bar stays at zero when a download is skipped.
        QCOMPARE(Control<QProgressBar>(*form, "ProgressBar")->value(), 0);

        QFile other(path);
        // Overwrites the backup with five bytes, so its size no longer matches.
        QVERIFY(other.open(QIODevice::WriteOnly) && other.write("other") == 5);
        other.close();
        const QString differs = QStringLiteral("%1 is there but is not the backup \"%2\": its size differs")
                                    .arg(path, BackupName);
        // Cancel runs first so the wrong file is still there for the Replace pass. In the other
        // order a correct backup would be found and no question asked.
        for (const bool replace : {false, true}) {
            QString asked;
            SetNextReplaceBackupFileAnswer([&](const QString& file) {
                asked = file;
                return replace;
            });
            const QStringList log = download();
            QCOMPARE(asked, path);
            if (replace) {
                QCOMPARE(log, QStringList{differs} + DownloadLines(path, backup.size()));
            } else {
                QCOMPARE(log, (QStringList{differs,
                                           QStringLiteral("The download of \"%1\" was cancelled; %2 stays "
                                                          "as it was")
                                               .arg(BackupName, path)}));
                QFile kept(path);
                QVERIFY(kept.open(QIODevice::ReadOnly));
                QCOMPARE(kept.readAll(), QByteArray("other"));
            }
        }
        QFile downloaded(path);
        QVERIFY(downloaded.open(QIODevice::ReadOnly));
        // After Replace the file is the backup byte for byte.
        QCOMPARE(downloaded.readAll(), backup);
        QVERIFY(bed.ErrorBoxes.isEmpty());
    }

    // Each row gives the message of the first check to fail and the field that then gets focus.
    // Only "both missing" has two bad inputs, and it shows the folder is checked before the user
    // name.
    void restoreChecksItsInputsFirst_data() {
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<QString>("databaseUser");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focused");
        QTest::newRow("missing folder") << false << "postgres"
                                        << ""
                                        << ""
                                        << "Invalid temporary directory."
                                        << "EdtTempDir";
        QTest::newRow("both missing") << false << ""
                                      << ""
                                      << ""
                                      << "Invalid temporary directory."
                                      << "EdtTempDir";
        QTest::newRow("no database user") << true << ""
                                          << ""
                                          << ""
                                          << "Database username is required."
                                          << "EdtDBUsername";
        // A host beginning with "-" would be read as an option by a command-line program, so it is
        // refused.
        QTest::newRow("host read as an option")
            << true << "postgres"
            << "-oProxyCommand"
            << ""
            << "The database host \"-oProxyCommand\" cannot begin with \"-\""
            << "EdtDBHost";
        QTest::newRow("port not a number") << true << "postgres"
                                           << "db.example.com"
                                           << "54x"
                                           << "The database port \"54x\" is not a port number (1 to 65535)"
                                           << "EdtDBPort";
        // 65536 is one above the largest port number.
        QTest::newRow("port out of range") << true << "postgres"
                                           << ""
                                           << "65536"
                                           << "The database port \"65536\" is not a port number (1 to 65535)"
                                           << "EdtDBPort";
    }
    void restoreChecksItsInputsFirst() {
        QFETCH(bool, folderExists);
        QFETCH(QString, databaseUser);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, message);
        QFETCH(QString, focused);
        TAppTestBed bed;
        QTemporaryDir workingFolder;
        auto form =
            SignedInWindow(bed, folderExists ? workingFolder.path() : workingFolder.filePath("missing"));
        Control<QLineEdit>(*form, "EdtDBUsername")->setText(databaseUser);
        Control<QLineEdit>(*form, "EdtDBHost")->setText(host);
        Control<QLineEdit>(*form, "EdtDBPort")->setText(port);
        form->Log(QStringLiteral("kept"));
        QTest::mouseClick(Control<QPushButton>(*form, "BtnRestore"), Qt::LeftButton);
        // Exactly one message, and no restore starts.
        QCOMPARE(bed.ErrorBoxes, QStringList{message});
        QCOMPARE(QApplication::focusWidget()->objectName(), focused);
        // A failed check leaves the log untouched.
        QCOMPARE(LogMessages(*form), QStringList{QStringLiteral("kept")});
    }

    void folderPickerSetsTheWorkingFolder() {
        TAppTestBed bed;
        QTemporaryDir chosen;
        auto form = SignedInWindow(bed, QStringLiteral("/kept"));
        QString offered;
        // The picker is cancelled by returning nullopt, and the folder it was opened on is
        // recorded.
        SetNextBackupFolderAnswer([&](const QString& current) -> std::optional<QString> {
            offered = current;
            return std::nullopt;
        });
        QTest::mouseClick(Control<QPushButton>(*form, "BtnTempDir"), Qt::LeftButton);
        QCOMPARE(offered, QStringLiteral("/kept"));
        // Cancelling keeps the folder already in the field.
        QCOMPARE(Control<QLineEdit>(*form, "EdtTempDir")->text(), QStringLiteral("/kept"));

        // A chosen folder replaces the field's text.
        SetNextBackupFolderAnswer([&](const QString&) { return std::optional(chosen.path()); });
        QTest::mouseClick(Control<QPushButton>(*form, "BtnTempDir"), Qt::LeftButton);
        QCOMPARE(Control<QLineEdit>(*form, "EdtTempDir")->text(), chosen.path());
    }
};

// QTEST_MAIN here makes a QApplication, which the windows need.
QTEST_MAIN(TestMainWindowRestore)
#include "TestMainWindowRestore.moc"
