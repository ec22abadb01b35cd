/*
 * Drives RestoreThroughPhases against a TFakeRestoreHost and checks the order of its steps, its
 * logged lines and the messages it throws. Before each test function and each data row, init makes
 * a fresh temporary folder, and Input builds a restore of the SalesOffice backup that works in it.
 * The host records what it does as Events such as "run createdb". A test changes a step by putting
 * a function into host.Steps under that step's name, or replaces the download with DownloadWith.
 * Expected log lines carry <dir>, <name> and <token>; the first two are filled in, and the log is
 * matched to <token> through WithoutToken.
 */
#include "restore/RestoreSession.h"
#include "support/ErrorOf.h"
#include "support/FakeRestoreHost.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

// The backup that every test restores: its file name, and the key under which the download fetches
// it, as the "download db/..." event shows.
const TBackupRecord SalesOffice{QStringLiteral("Sales Office-20231118.backup"),
                                QStringLiteral("db/Sales Office-20231118.backup")};

// Start of the psql command lines the restore logs. -X skips the startup file, -A and -t print
// bare rows, ON_ERROR_STOP makes a failing statement end psql with an error, and -w never prompts
// for a password; the SQL follows -c.
const QString Psql = QStringLiteral("psql -X -q -A -t -v ON_ERROR_STOP=1 -U postgres -w -d postgres -c ");

} // namespace

// The restore's order of steps and what it does when each of them fails, with a fake host whose client
// programs succeed unless told otherwise. What the real programs do is TestRestoreEndToEnd's.
class TestRestoreSequence : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void restores_data();
    void restores();
    void inputChecks_data();
    void inputChecks();
    void failures_data();
    void failures();
    void serverChecks_data();
    void serverChecks();
    void serverWithoutPostgresOrForcedDrop();
    void stopDuringTheDownload_data();
    void stopDuringTheDownload();
    void downloadBreaksAfterTheDatabaseIsMade_data();
    void downloadBreaksAfterTheDatabaseIsMade();

  private:
    // The text is taken by value, so the replace edits a copy; "<dir>" becomes the folder made by
    // init.
    QString WithDir(QString text) const { return text.replace(QStringLiteral("<dir>"), FDir->path()); }
    // A restore of SalesOffice into the named database, working in the test's folder and
    // connecting as user "postgres"; jobs is the count passed on to pg_restore, 1 unless a row
    // says otherwise.
    TRestoreInput Input(const QString& database, int jobs = 1) const {
        return {FDir->path(), {{}, {}, QStringLiteral("postgres"), {}}, SalesOffice, database, jobs, {}};
    }

    // Replaced in init before each test function and data row, which destroys the previous folder
    // together with its contents.
    std::unique_ptr<QTemporaryDir> FDir;
};

void TestRestoreSequence::init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

// answer is the database the restore is asked to fill, and also what <name> stands for; exists
// tells whether the fake server already has it.
void TestRestoreSequence::restores_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("jobs");
    QTest::addColumn<QStringList>("expectedLog");

    // The downloaded file's path, quoted as it appears in the pg_restore command lines that read
    // the whole file.
    const QString file = QStringLiteral("\"<dir>/Sales Office-20231118.backup\"");
    // Logged in both rows, whichever way the backup is then restored.
    const QStringList downloaded{"Downloading backup file", "Download completed", "Checking backup file"};
    // listed: what runs once the database is made, before the restore (the whole file's check).
    const auto created = [&](const QString& jobsArguments, const QString& input, const QStringList& listed) {
        return QStringList{"Creating database: corvane_restoring_<token> (temporary, for \"<name>\")",
                           "createdb -U postgres -w -T template0 -O postgres -- corvane_restoring_<token>"} +
               listed +
               QStringList{"Restoring database: corvane_restoring_<token> (temporary, for \"<name>\")",
                           "pg_restore -U postgres -w " + jobsArguments +
                               "--verbose -d dbname='corvane_restoring_<token>'" + input,
                           "Replacing database: <name>"};
    };
    // The named database is checked before the download. With one job the backup is restored as it
    // downloads, and pg_restore reads it from its standard input.
    QTest::newRow("replaces the named database, streamed")
        << "salesoffice" << true << 1
        << QStringList{"Checking database: <name>", "Checking that \"salesoffice\" can be replaced"} +
               downloaded + QStringList{"The backup is restored as it downloads"} +
               created(QString(), QString(), {}) +
               QStringList{Psql + "\"BEGIN; ALTER DATABASE \\\"salesoffice\\\" RENAME TO "
                                  "\\\"corvane_replaced_<token>\\\"; ALTER DATABASE "
                                  "\\\"corvane_restoring_<token>\\\" RENAME TO \\\"salesoffice\\\"; COMMIT\"",
                           "The operation has been completed",
                           "Dropping database: corvane_replaced_<token> (the old \"salesoffice\")",
                           "dropdb -U postgres -w --if-exists --force -- corvane_replaced_<token>"};
    // Quoted for SQL, whose quotes are then escaped for the command line. pg_restore -j needs the whole
    // file of a custom archive: it waits for the download to end, the temporary database made meanwhile.
    QTest::newRow("creates an absent one, name quoted, four jobs")
        << "it's \"x\"" << false << 4
        << QStringList{"Checking database: <name>"} + downloaded +
               QStringList{"pg_restore restores the backup with 4 jobs once it has downloaded"} +
               created(QStringLiteral("-j 4 "), " -- " + file, {"pg_restore --list -- " + file}) +
               QStringList{Psql + "\"ALTER DATABASE \\\"corvane_restoring_<token>\\\" RENAME TO "
                                  "\\\"it's \\\"\\\"x\\\"\\\"\\\"\"",
                           "The operation has been completed"};
}

void TestRestoreSequence::restores() {
    QFETCH(QString, answer);
    QFETCH(bool, exists);
    QFETCH(int, jobs);
    QFETCH(QStringList, expectedLog);

    TFakeRestoreHost host;
    // For the absent database the fake server's answer has its last three fields empty, and the
    // find database step exits 0 with "0" as its last line. The expected events then drop the
    // replace question, the rename check and the drop of an old database.
    if (!exists)
        host.ServerAnswer = QStringLiteral("t|150000|0|||");
    if (!exists)
        host.Steps.insert(QStringLiteral("find database"), [](const QString&) {
            TProgramOutcome absent = Exited(0);
            absent.LastOutputLine = QStringLiteral("0");
            return absent;
        });
    // Both rows expect a complete restore, so any thrown error fails the row.
    RestoreThroughPhases(Input(answer, jobs), host);

    const QString literal = exists ? QStringLiteral("'salesoffice'") : QStringLiteral("'it''s \\\"x\\\"'");
    // Fills <dir> and <name> in each expected line; the token stays as <token>, and the log is
    // brought to that form through WithoutToken.
    for (QString& line : expectedLog)
        line = WithDir(line)
                   .replace(QStringLiteral("<name>"), answer)
                   .replace(QStringLiteral("<literal>"), literal);
    const QStringList log = WithoutToken(host.LogLines);
    // The log before the first expected line is not compared, but from there on it must match line
    // for line, with nothing extra at the end.
    QCOMPARE(log.mid(log.indexOf(expectedLog.constFirst())), expectedLog);
    const QStringList download{"download db/Sales Office-20231118.backup"};
    const QStringList checks{"run find database", "run check rename"};
    // With more than one job the archive's table of contents is read once the temporary database is made.
    const QStringList restoring = jobs == 1
                                      ? QStringList{"run createdb", "run pg_restore"}
                                      : QStringList{"run createdb", "run check archive", "run pg_restore"};
    // Four program version runs, then the server check and the question whether to replace
    // salesoffice, all before the download.
    QStringList events = QStringList{"run program version", "run program version", "run program version",
                                     "run program version", "run check server",    "replace salesoffice"} +
                         checks + download + restoring + QStringList{"run swap", "run drop replaced"};
    // An absent database gets no question, no rename check, and no drop of an old copy afterwards.
    if (!exists) {
        events.removeAll(QStringLiteral("replace salesoffice"));
        events.removeAll(QStringLiteral("run check rename"));
        events.removeAll(QStringLiteral("run drop replaced"));
    }
    QCOMPARE(host.Events, events);
    // The downloaded backup is gone from the working folder once the restore is over.
    QVERIFY(QDir(FDir->path()).isEmpty());
}

void TestRestoreSequence::inputChecks_data() {
    QTest::addColumn<QString>("folder"); // "<dir>" is the test's folder, "<file>" a file in it
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");

    // The folder rows keep the backup's real name; the last row has a valid folder but a name that
    // climbs out of it.
    const QString name = SalesOffice.Name;
    QTest::newRow("empty folder") << "" << name << "Invalid temporary directory";
    QTest::newRow("missing folder") << "<dir>/missing" << name << "Invalid temporary directory";
    QTest::newRow("folder is a file") << "<file>" << name << "Invalid temporary directory";
    QTest::newRow("name leaving the folder") << "<dir>"
                                             << "../x.backup"
                                             << "Invalid characters in path";
}

// Nothing runs when the working folder or the backup's file cannot be used.
void TestRestoreSequence::inputChecks() {
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, error);

    const QString file = FDir->filePath(QStringLiteral("plain-file"));
    QFile(file).open(QIODevice::WriteOnly);
    folder = WithDir(folder).replace(QStringLiteral("<file>"), file);

    TFakeRestoreHost host;
    TRestoreInput input = Input(QStringLiteral("salesoffice"));
    input.WorkingFolder = folder;
    input.Record = {name, QStringLiteral("db/") + name};
    // ErrorOf returns the message of what the lambda throws, so each row must fail in one of these
    // two calls.
    QCOMPARE(ErrorOf([&] {
                 CheckWorkingFolder(folder);
                 RestoreThroughPhases(input, host);
             }),
             error);
    // Not even the program version checks ran: the input is refused before the host is used at
    // all.
    QVERIFY(host.Events.isEmpty());
}

void TestRestoreSequence::failures_data() {
    QTest::addColumn<QString>("downloadError");
    QTest::addColumn<QStringList>("failingSteps"); // each fails with the outcome below
    QTest::addColumn<TProgramOutcome>("outcome");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("stepsRun");
    QTest::addColumn<QString>("lastLine");
    QTest::addColumn<int>("jobs"); // 1: restored as it downloads; 2: a custom archive downloaded first

    // A program that could not be started, as happens when its executable is missing.
    TProgramOutcome notStarted;
    notStarted.StartError = QStringLiteral("No such file or directory");
    // A crash reported with -1 as its exit code; its last line follows "ended abnormally" in the
    // message.
    TProgramOutcome crashed = Exited(-1, QStringLiteral("pg_restore: processing data for table \"t\""));
    crashed.Crashed = true;
    const TProgramOutcome inUse =
        Exited(1, QStringLiteral("ERROR:  database \"salesoffice\" is being accessed"));
    // Exit code 1 with pg_restore's count of ignored errors, 2, which reaches the host's question
    // as "ask salesoffice 2".
    const TProgramOutcome ignored =
        Exited(1, QStringLiteral("pg_restore: warning: errors ignored on restore: 2"));
    // Ends the messages of the rows that fail once createdb has been tried, apart from the
    // unreadable archive's.
    const QString unchanged = QStringLiteral("; the database \"salesoffice\" was not changed");
    // The two steps every row runs before the download.
    const QStringList checks{"find database", "check rename"};
    const QStringList restore = checks + QStringList{"createdb", "pg_restore"};
    const QString none;

    // The download fails before any database exists, so its message passes through unchanged and
    // only the checks ran.
    QTest::newRow("download failed") << "The backup \"x\" is not in the bucket or cannot be read"
                                     << QStringList{} << TProgramOutcome() << false
                                     << "The backup \"x\" is not in the bucket or cannot be read" << checks
                                     << none << 1;
    // With two jobs the archive's contents are checked after createdb. Reading them fails, so the
    // temporary database is dropped and the message says no database was changed.
    QTest::newRow("archive unreadable")
        << none << QStringList{"check archive"} << Exited(1, "pg_restore: error: input file is too short")
        << false
        << "pg_restore cannot read the backup \"Sales Office-20231118.backup\"; no database was changed "
           "(pg_restore failed with exit code 1: pg_restore: error: input file is too short)"
        << checks + QStringList{"createdb", "check archive", "drop restoring"} << "dropdb" << 2;
    // The rename check fails before the download, so nothing after the checks runs.
    QTest::newRow("database in use")
        << none << QStringList{"check rename"} << inUse << false
        << "The database \"salesoffice\" is in use or cannot be replaced by user "
           "\"postgres\", so nothing was restored: psql failed with exit code 1: "
           "ERROR:  database \"salesoffice\" is being accessed"
        << checks << none << 1;
    // Even a createdb that never started is followed by a drop of the temporary database.
    QTest::newRow("createdb not started")
        << none << QStringList{"createdb"} << notStarted << false
        << "createdb could not be started. No such file or directory" + unchanged
        << checks + QStringList{"createdb", "drop restoring"} << "dropdb" << 1;
    QTest::newRow("pg_restore stopped")
        << none << QStringList{"pg_restore"} << Exited(1, "pg_restore: error: could not read from input file")
        << false
        << "pg_restore failed with exit code 1: pg_restore: error: could not read "
           "from input file" +
               unchanged
        << restore + QStringList{"drop restoring"} << "dropdb" << 1;
    // With two jobs the archive check comes before pg_restore, whose crash still leads to the
    // drop.
    QTest::newRow("pg_restore killed")
        << none << QStringList{"pg_restore"} << crashed << false
        << "pg_restore ended abnormally: pg_restore: processing data for table "
           "\"t\"" +
               unchanged
        << checks + QStringList{"createdb", "check archive", "pg_restore", "drop restoring"} << "dropdb" << 2;
    // Ignored errors do not end the restore by themselves. The host is asked, with the count, and
    // declining (keep false) drops the restored database and throws nothing.
    QTest::newRow("errors ignored, discarded")
        << none << QStringList{"pg_restore"} << ignored << false << none
        << restore + QStringList{"ask salesoffice 2", "drop restoring"}
        << "The restored database has been discarded" << 1;
    // Keeping the result goes on to the swap and the drop of the old database, again with no
    // error.
    QTest::newRow("errors ignored, kept")
        << none << QStringList{"pg_restore"} << ignored << true << none
        << restore + QStringList{"ask salesoffice 2", "swap", "drop replaced"} << "dropdb" << 1;
    QTest::newRow("swap failed") << none << QStringList{"swap"} << inUse << false
                                 << "psql failed with exit code 1: ERROR:  database \"salesoffice\" is being "
                                    "accessed" +
                                        unchanged
                                 << restore + QStringList{"swap", "drop restoring"} << "dropdb" << 1;
    // pg_restore and the drop fail with the same outcome, so the message joins both failures and
    // the log ends by naming the database left behind.
    QTest::newRow("temporary database left behind")
        << none << QStringList{"pg_restore", "drop restoring"} << Exited(1, "error: x") << false
        << "pg_restore failed with exit code 1: error: x" + unchanged +
               ". The temporary database \"corvane_restoring_<token>\" could not be removed: dropdb failed "
               "with exit code 1: error: x"
        << restore + QStringList{"drop restoring"}
        << "Temporary database left behind: corvane_restoring_<token>" << 1;
    // The swap succeeded, so the message says salesoffice was restored although the old database
    // could not be dropped.
    QTest::newRow("replaced database left behind")
        << none << QStringList{"drop replaced"} << Exited(1, "error: y") << false
        << "The database \"salesoffice\" has been restored. The temporary database "
           "\"corvane_replaced_<token>\" could not be removed: dropdb failed with exit code 1: error: y"
        << restore + QStringList{"swap", "drop replaced"}
        << "Temporary database left behind: corvane_replaced_<token>" << 1;
}

void TestRestoreSequence::failures() {
    QFETCH(QString, downloadError);
    QFETCH(QStringList, failingSteps);
    QFETCH(TProgramOutcome, outcome);
    QFETCH(bool, keep);
    QFETCH(QString, error);
    QFETCH(QStringList, stepsRun);
    QFETCH(QString, lastLine);
    QFETCH(int, jobs);

    TFakeRestoreHost host;
    host.DownloadError = downloadError;
    host.Keep = keep;
    // Each listed step fails with the row's outcome; every step not listed succeeds.
    for (const QString& step : failingSteps)
        host.Steps.insert(step, [outcome](const QString&) { return outcome; });

    const QString thrown =
        ErrorOf([&] { RestoreThroughPhases(Input(QStringLiteral("salesoffice"), jobs), host); });
    // The thrown message names the temporary database, so it goes through WithoutToken before the
    // comparison.
    QCOMPARE(WithoutToken({thrown}).constFirst(), error);
    QStringList run;
    // Keeps only the steps that differ between rows. Version checks and the server check run in
    // every row and are skipped, "run " is cut off, "ask " events stay whole, and other events
    // such as the download are dropped.
    for (const QString& event : host.Events) {
        if (event == QStringLiteral("run program version") || event == QStringLiteral("run check server"))
            continue;
        if (event.startsWith(QStringLiteral("run ")))
            run << event.mid(4);
        else if (event.startsWith(QStringLiteral("ask ")))
            run << event;
    }
    QCOMPARE(run, stepsRun);
    // Only rows that name a last line check it, and only its start: "dropdb", for example, matches
    // the whole logged dropdb command.
    if (!lastLine.isEmpty())
        QVERIFY2(WithoutToken(host.LogLines).constLast().startsWith(lastLine),
                 qPrintable(host.LogLines.constLast()));
    QVERIFY(QDir(FDir->path()).isEmpty());
}

// What the checks before the download find, and what each finding leaves undone.
void TestRestoreSequence::serverChecks_data() {
    QTest::addColumn<QString>("failing");         // the step that fails ("" none)
    QTest::addColumn<TProgramOutcome>("outcome"); // how it fails, for the first run only
    QTest::addColumn<QString>("serverAnswer");
    QTest::addColumn<std::optional<QString>>("password");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("lastEvent"); // the last thing the restore did

    // Makes the first version run fail to start; the message names that program as pg_restore.
    TProgramOutcome notFound;
    notFound.StartError = QStringLiteral("No such file or directory");
    // What psql gives when the server wants a password and -w forbids asking for one.
    const TProgramOutcome noPassword = Exited(
        2, QStringLiteral("psql: error: connection to server failed: fe_sendauth: no password supplied"));
    // The server answer for a case with no problem. Rows below set its first field to f for a user
    // who may not create databases, and its third to 2 for open sessions.
    const QString fine = QStringLiteral("t|150000|0|8 MB||postgres");
    const QString none;
    const std::optional<QString> secret = QStringLiteral("s3cret");
    // The last event of a restore that got all the way through: the drop of the replaced database.
    const QString done = QStringLiteral("run drop replaced");

    // The first version check fails, so nothing after it runs.
    QTest::newRow("client program that cannot start")
        << "program version" << notFound << fine << secret << true
        << "pg_restore could not be started. No such file or directory"
        << "run program version";
    // The server check fails once for want of a password, the host supplies one, and the repeated
    // check and the whole restore go through.
    QTest::newRow("password asked and given")
        << "check server" << noPassword << fine << secret << true << none << done;
    // With the prompt cancelled the restore stops at the "password" event and throws nothing.
    QTest::newRow("password asked, prompt cancelled")
        << "check server" << noPassword << fine << std::optional<QString>() << true << none << "password";
    QTest::newRow("user may not create databases")
        << none << TProgramOutcome() << "f|150000|0|||" << secret << true
        << "The database user \"postgres\" may not create databases, so nothing was downloaded: restore as a "
           "user who may, or give this one the right (ALTER ROLE ... CREATEDB)"
        << "run check server";
    QTest::newRow("database in use")
        << none << TProgramOutcome() << "t|150000|2|8 MB||postgres" << secret << true
        << "The database \"salesoffice\" is in use (2 open session(s)), so nothing was downloaded: close the "
           "programs connected to it and restore again"
        << "run check server";
    QTest::newRow("replacing declined")
        << none << TProgramOutcome() << fine << secret << false << none << "replace salesoffice";
    // A | inside the last field still lets the checks reach the replace question, which is
    // declined here.
    QTest::newRow("owner holding |") << none << TProgramOutcome() << "t|150000|0|8 MB||a|b" << secret << false
                                     << none << "replace salesoffice";
}

void TestRestoreSequence::serverChecks() {
    QFETCH(QString, failing);
    QFETCH(TProgramOutcome, outcome);
    QFETCH(QString, serverAnswer);
    QFETCH(std::optional<QString>, password);
    QFETCH(bool, replace);
    QFETCH(QString, error);
    QFETCH(QString, lastEvent);

    TFakeRestoreHost host;
    host.ServerAnswer = serverAnswer;
    host.Password = password;
    host.Replace = replace;
    QStringList passwordsSeen;
    if (!failing.isEmpty()) {
        // Shared, so every copy of the step function sees the same flag: the first run gets the
        // row's outcome, and each later run exits 0.
        auto failed = std::make_shared<bool>(false);
        host.Steps.insert(failing, [outcome, failed](const QString&) {
            return std::exchange(*failed, true) ? Exited(0) : outcome;
        });
    }
    // Collects name=value for each variable given in a program's environment, so the password can
    // be looked for there.
    host.OnRun = [&](const TProgramWatch& watch) {
        for (const auto& [name, value] : watch.Environment)
            passwordsSeen << name + u'=' + value;
    };
    QCOMPARE(ErrorOf([&] { RestoreThroughPhases(Input(QStringLiteral("salesoffice")), host); }), error);
    QCOMPARE(host.Events.constLast(), lastEvent);
    const bool downloaded = host.Events.contains(QStringLiteral("download db/Sales Office-20231118.backup"));
    // The backup downloads only in the rows that complete, so every failure or refusal above comes
    // before the download.
    QCOMPARE(downloaded, lastEvent == QStringLiteral("run drop replaced"));
    // A password given reaches every later program in its environment, and never a command line.
    if (host.Events.contains(QStringLiteral("password")) && password && downloaded) {
        // The check repeated with the password runs each program's --version no second time.
        QCOMPARE(host.Events.count(QStringLiteral("run program version")), 4);
        // PGPASSWORD is the variable from which libpq, and so psql and pg_restore, read a
        // password.
        QVERIFY(passwordsSeen.contains(QStringLiteral("PGPASSWORD=s3cret")));
        QVERIFY(host.LogLines.filter(QStringLiteral("s3cret")).isEmpty());
    }
    QVERIFY(QDir(FDir->path()).isEmpty());
}

// A server without the postgres database is reached through template1; one before PostgreSQL 13, which
// has no forced drop, gets its sessions ended and the drop in a transaction of its own.
void TestRestoreSequence::serverWithoutPostgresOrForcedDrop() {
    TFakeRestoreHost host;
    // A server version below 130000, so the drop cannot use --force.
    host.ServerAnswer = QStringLiteral("t|120000|0|8 MB||postgres");
    // Counts the server checks: the first finds no postgres database, and the later ones succeed.
    auto asked = std::make_shared<int>(0);
    host.Steps.insert(QStringLiteral("check server"), [asked](const QString&) {
        if ((*asked)++ == 0)
            return Exited(2, QStringLiteral("psql: error: FATAL:  database \"postgres\" does not exist"));
        return Exited(0);
    });
    RestoreThroughPhases(Input(QStringLiteral("salesoffice")), host);
    const QStringList commands = WithoutToken(host.CommandLines);
    // Only one command line names -d postgres: the first server check, the one that failed.
    QVERIFY(commands.filter(QStringLiteral("-d postgres")).size() == 1);
    QCOMPARE(commands.filter(QStringLiteral("-d template1")).filter(QStringLiteral("; ROLLBACK")).size(), 1);
    const QStringList log = WithoutToken(host.LogLines);
    // The sessions are ended by one -c and the database dropped by a second. psql runs each -c
    // string as a transaction of its own, which DROP DATABASE needs because it cannot run inside a
    // transaction block.
    QVERIFY2(log.contains(
                 QStringLiteral("psql -X -q -A -t -v ON_ERROR_STOP=1 -U postgres -w -d template1 -c \"SELECT "
                                "pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                                "'corvane_replaced_<token>'\" -c \"DROP DATABASE IF EXISTS "
                                "\\\"corvane_replaced_<token>\\\"\"")),
             qPrintable(log.join(u'\n')));
    QVERIFY(log.contains(QStringLiteral("The operation has been completed")));
}

void TestRestoreSequence::stopDuringTheDownload_data() {
    QTest::addColumn<int>("jobs");
    QTest::newRow("restored as it downloads") << 1;
    // With two jobs the download is awaited before pg_restore, and a stop must leave the databases
    // alone in both cases.
    QTest::newRow("custom archive, two jobs, waiting for the download") << 2;
}

// A stop while the backup downloads, before the temporary database is made, changed nothing, and the
// message says so.
void TestRestoreSequence::stopDuringTheDownload() {
    QFETCH(int, jobs);
    TFakeRestoreHost host;
    // The download stops before delivering any bytes, so no temporary database can have been made.
    host.DownloadWith = [](const TDownloadRequest&) -> TDownloadOutcome {
        throw TOperationStopped(QStringLiteral("The download of \"x\" was stopped"));
    };
    QCOMPARE(ErrorOf([&] { RestoreThroughPhases(Input(QStringLiteral("salesoffice"), jobs), host); }),
             QStringLiteral("The download of \"x\" was stopped; no database was changed"));
    QVERIFY(!host.Events.contains(QStringLiteral("run createdb")));
    QVERIFY(QDir(FDir->path()).isEmpty());
}

void TestRestoreSequence::downloadBreaksAfterTheDatabaseIsMade_data() {
    QTest::addColumn<int>("jobs");
    QTest::addColumn<QStringList>("stepsRun");
    // The steps both rows run, ending with createdb.
    const QStringList checks{"find database", "check rename", "createdb"};
    // Streamed, pg_restore is already reading when the download breaks, and the drop follows it.
    QTest::newRow("restored as it downloads") << 1 << checks + QStringList{"pg_restore", "drop restoring"};
    // With two jobs pg_restore waits for the whole file, so it never runs; only the temporary
    // database is dropped.
    QTest::newRow("custom archive, two jobs, the database made while it downloads")
        << 2 << checks + QStringList{"drop restoring"};
}

// The temporary database is made once the backup's first bytes are in, while the rest downloads: a
// download that breaks then takes it away, and the message says that the named database is unchanged.
void TestRestoreSequence::downloadBreaksAfterTheDatabaseIsMade() {
    QFETCH(int, jobs);
    QFETCH(QStringList, stepsRun);
    TFakeRestoreHost host;
    // Atomic because createdb's step sets it while the download function polls it, and that wait
    // ends early only if the two run at the same time.
    std::atomic<bool> created = false;
    host.Steps.insert(QStringLiteral("createdb"), [&created](const QString&) {
        created = true;
        return Exited(0);
    });
    host.DownloadWith = [&created](const TDownloadRequest& request) -> TDownloadOutcome {
        // 256 KiB that begins with PGDMP, the signature of a pg_dump custom archive, padded with
        // zeros.
        const QByteArray head = QByteArray("PGDMP").leftJustified(256 * 1024, '\0');
        // Announces 1 MiB, four times what will arrive, so the download is unfinished when it
        // breaks.
        request.Reader->Begin(4 * head.size());
        // Delivers the first bytes at offset 0; createdb may then run while this function waits.
        request.Reader->Take(0, head, {});
        // Waits at most 600 × 50 ms = 30 s for createdb, and then breaks the download in either
        // case.
        for (int waited = 0; !created && waited < 600; ++waited)
            QThread::msleep(50);
        throw TError(QStringLiteral("Cannot reach the storage service at s3.localhost: connection reset"));
    };
    QCOMPARE(
        ErrorOf([&] { RestoreThroughPhases(Input(QStringLiteral("salesoffice"), jobs), host); }),
        QStringLiteral("Cannot reach the storage service at s3.localhost: connection reset; the database "
                       "\"salesoffice\" was not changed"));
    // As in failures: only the steps that differ, with the version checks and the server check
    // left out.
    QStringList run;
    for (const QString& event : host.Events)
        if (event.startsWith(QStringLiteral("run ")) && event != QStringLiteral("run program version") &&
            event != QStringLiteral("run check server"))
            run << event.mid(4);
    QCOMPARE(run, stepsRun);
}

// Runs the test slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestRestoreSequence)
#include "TestRestoreSequence.moc"
