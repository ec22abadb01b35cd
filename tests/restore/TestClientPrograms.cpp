/*
 * Tests how the search for the PostgreSQL client programs orders its candidate folders and picks a
 * program from them, and that a restore run through a fake host starts every program from the
 * folder found. Each test gets a fresh temporary root from init, whose version-named bin folders
 * feed the ordering cases; PlantProgram puts empty executable files into folders under it. The
 * restore tests pin the search to one folder through the environment variable named by
 * ClientProgramFolderVariable, which cleanup unsets so no test sees another's folder. The
 * Windows-only test writes registry entries and a Program Files folder and removes them through
 * scope guards.
 */
#include "core/Platform.h"
#include "restore/ClientPrograms.h"
#include "restore/RestoreSession.h"
#include "support/ErrorOf.h"
#include "support/FakeRestoreHost.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The backup the restore input names, by display name and object key; the key lies under db/, as
// in the download tests.
const TBackupRecord SalesOffice{QStringLiteral("Sales Office-20231118.backup"),
                                QStringLiteral("db/Sales Office-20231118.backup")};
// In the order the restore is expected to start them: programsStartFromTheFolderFound expects its
// first four starts in this order.
const QStringList ClientProgramNames{"pg_restore", "psql", "createdb", "dropdb"};

// An empty file that counts as a program: executable, and named as this system names programs.
void PlantProgram(const QString& folder, const QString& baseName) {
    // mkpath also succeeds when the folder already exists, so several programs can be planted in
    // one folder.
    QVERIFY(QDir().mkpath(folder));
    // ProgramFileName gives the platform's file name: the Windows test looks these up as name.exe,
    // while elsewhere the plain name is found.
    QFile program(QDir(folder).filePath(ProgramFileName(baseName)));
    QVERIFY(program.open(QIODevice::WriteOnly));
    // Without the owner's execute bit the file is not taken as a program; the test of a plain psql
    // relies on exactly that.
    QVERIFY(program.setPermissions(program.permissions() | QFileDevice::ExeOwner));
}

} // namespace

// Where the PostgreSQL client programs are found, and that the restore starts them from there.
class TestClientPrograms : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        // A new QTemporaryDir per test function and data row; the old one is deleted and, by
        // QTemporaryDir's default, its folder removed, so planted programs never carry over.
        FRoot = std::make_unique<QTemporaryDir>();
        QVERIFY(FRoot->isValid());
        // Three plain version folders and two names that are not plain major versions; folderOrder
        // expects only 16, 10 and 9.6 back, so the other two must be skipped.
        for (const char* version : {"9.6", "16", "10", "notes", "17beta1"})
            QVERIFY(QDir().mkpath(Root(QStringLiteral("%1/bin").arg(QLatin1String(version)))));
    }
    // Without this, a test that set the folder variable would leave the search pinned to its
    // folder for every later test.
    void cleanup() { qunsetenv(qPrintable(ClientProgramFolderVariable)); }

    void folderOrder_data() {
        QTest::addColumn<QString>("override");
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QStringList>("expected");

        // Newest major first, compared as numbers: 16, then 10, then 9.6, where text order would
        // put 9.6 first.
        const QStringList versions{"<root>/16/bin", "<root>/10/bin", "<root>/9.6/bin"};
        // The relative entries "." and "relative/bin" must be dropped; the absolute ones are kept
        // although init never creates them, so PATH entries are not checked for existence.
        const QStringList path{"<root>/opt", ".", "relative/bin", "<root>/usr"};
        const QStringList absolute{"<root>/opt", "<root>/usr"};
#ifdef Q_OS_WIN
        // On Windows the installed folders come before PATH, elsewhere PATH comes first.
        const QStringList installedThenPath = versions + absolute;
        // The registered installation is ranked by its version 12.3, between 16 and 10, and
        // searched in its bin subfolder.
        const QStringList withRegistered =
            QStringList{"<root>/16/bin", "C:/PG/12/bin", "<root>/10/bin", "<root>/9.6/bin"} + absolute;
#else
        const QStringList installedThenPath = absolute + versions;
        const QStringList withRegistered =
            absolute + QStringList{"<root>/16/bin", "C:/PG/12/bin", "<root>/10/bin", "<root>/9.6/bin"};
#endif
        QTest::newRow("newest major first, no relative PATH entry")
            << QString() << path << false << installedThenPath;
        QTest::newRow("registered installations among the versions")
            << QString() << path << true << withRegistered;
        // An override replaces every other source, registered installations included, and is taken
        // as given, with no bin appended.
        QTest::newRow("the named folder alone")
            << "<root>/pg15" << path << true << QStringList{"<root>/pg15"};
        // An empty PATH entry counts as relative too, leaving only the version folders.
        QTest::newRow("only relative PATH entries") << QString() << QStringList{".", ""} << false << versions;
    }

    void folderOrder() {
        QFETCH(QString, override);
        QFETCH(QStringList, path);
        QFETCH(bool, registered);
        QFETCH(QStringList, expected);
        TClientProgramSearch search;
        // Rows write <root> because the real path is known only from the temporary root init made
        // for this row; replace works on the fetched copy.
        search.Override = override.replace(QStringLiteral("<root>"), FRoot->path());
        search.Path = path.replaceInStrings(QStringLiteral("<root>"), FRoot->path());
        // Only the temporary root is scanned for version folders, so the system's own
        // installations cannot enter the comparison.
        search.VersionRoots << FRoot->path();
        if (registered)
            search.Registered.append({QStringLiteral("C:/PG/12"), QStringLiteral("12.3")});
        for (QString& folder : expected)
            folder.replace(QStringLiteral("<root>"), FRoot->path());
        QCOMPARE(ClientProgramFolders(search), expected);
    }

    // The first folder that holds the program, as a full native path; a file without the right to run
    // it is no program.
    void findsTheFirstFolderHoldingIt() {
        // Folder a holds another program only, so the search must look for the file itself and not
        // stop at the first existing folder.
        PlantProgram(Root("a"), QStringLiteral("pg_dump"));
        PlantProgram(Root("b"), QStringLiteral("psql"));
        PlantProgram(Root("c"), QStringLiteral("psql"));
        // The missing folder is never created; a folder that does not exist is passed over.
        const QStringList folders{Root("missing"), Root("a"), Root("b"), Root("c")};
        // Both b and c hold psql: the earlier folder in the list wins, and the result is given
        // with native separators.
        QCOMPARE(FindClientProgram(folders, ProgramFileName(QStringLiteral("psql"))),
                 QDir::toNativeSeparators(Root("b/") + ProgramFileName(QStringLiteral("psql"))));
        // A program found in no folder gives an empty string, not an error.
        QCOMPARE(FindClientProgram(folders, ProgramFileName(QStringLiteral("dropdb"))), QString());
#ifndef Q_OS_WIN
        // This psql in the first folder holding a file of that name lacks the execute bit, so it
        // must be skipped and b still wins.
        QFile plain(Root("a/psql"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        QCOMPARE(FindClientProgram(folders, QStringLiteral("psql")), Root("b/psql"));
#endif
    }

    // Missing programs end the restore before the download, saying what to install.
    void missingProgramStopsBeforeTheDownload() {
        // Only pg_restore is there, and the expected error names psql: pg_restore passes its check
        // and the next program needed is missing.
        PlantProgram(Root("partial"), QStringLiteral("pg_restore"));
        // Pinning the search to this one folder keeps any PostgreSQL installed on the machine out
        // of the test.
        qputenv(qPrintable(ClientProgramFolderVariable), QDir::toNativeSeparators(Root("partial")).toUtf8());
        TFakeRestoreHost host;
        QCOMPARE(ErrorOf([&] { RestoreThroughPhases(Input(), host); }),
                 ProgramFileName(QStringLiteral("psql")) +
                     QStringLiteral(" was not found, so nothing was downloaded: ") +
                     MissingClientProgramAdvice());
        // The one host event is the version run; no download was started once a program was
        // missing.
        QCOMPARE(host.Events, QStringList{"run program version"});
    }

    // Every program of the restore starts from the folder found, and the version check logs its path.
    void programsStartFromTheFolderFound() {
        for (const QString& name : ClientProgramNames)
            PlantProgram(Root("pg bin"), name);
        // The folder name has a space, which the logged command line must quote.
        qputenv(qPrintable(ClientProgramFolderVariable), QDir::toNativeSeparators(Root("pg bin")).toUtf8());
        TFakeRestoreHost host;
        QStringList started;
        // Every start goes through the fake host, which records each executable path.
        host.OnRun = [&](const TProgramWatch& watch) { started << watch.Executable; };
        RestoreThroughPhases(Input(), host);

        const auto path = [this](const QString& name) {
            return QDir::toNativeSeparators(Root("pg bin/") + ProgramFileName(name));
        };
        // Only the first four starts are compared: one per program, in the order of
        // ClientProgramNames.
        QCOMPARE(started.mid(0, 4),
                 (QStringList{path("pg_restore"), path("psql"), path("createdb"), path("dropdb")}));
        // value(1) gives an empty string when fewer lines were logged, so a short log fails the
        // compare instead of asserting.
        QCOMPARE(host.LogLines.value(1), u'"' + path("pg_restore") + QStringLiteral("\" --version"));
        // No program was started with an empty path, as would happen if a lookup had failed
        // silently.
        QVERIFY(!started.contains(QString()));
        QVERIFY(started.contains(path("psql")));
    }

#ifdef Q_OS_WIN
    // On Windows the installer's registry entries, in the 64-bit view and in the 32-bit one a 32-bit
    // installer writes, and %ProgramFiles%\PostgreSQL come before PATH.
    void systemSearchOnWindows() {
        const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\PostgreSQL\\Installations");
        const QString programFiles =
            QDir::fromNativeSeparators(qEnvironmentVariable("ProgramFiles")) + QStringLiteral("/PostgreSQL");
        // The guard runs even when a QVERIFY or QCOMPARE returns early, so the test's registry
        // entries and Program Files folder never stay behind.
        const auto cleanUp = qScopeGuard([&] {
            QSettings(key, QSettings::Registry64Format).remove(QStringLiteral("corvane-test-13"));
            QSettings(key, QSettings::Registry32Format).remove(QStringLiteral("corvane-test-11"));
            QDir(programFiles + QStringLiteral("/99")).removeRecursively();
        });
        // Writes an installation's Base Directory and Version under the key in the given registry
        // view, as an installer would.
        const auto registerInstallation = [this, &key](QSettings::Format view, const QString& name,
                                                       const char* folder, const QString& version) {
            QSettings installations(key, view);
            installations.setValue(name + QStringLiteral("/Base Directory"),
                                   QDir::toNativeSeparators(Root(folder)));
            installations.setValue(name + QStringLiteral("/Version"), version);
        };
        registerInstallation(QSettings::Registry64Format, QStringLiteral("corvane-test-13"), "pg13",
                             QStringLiteral("13.4"));
        registerInstallation(QSettings::Registry32Format, QStringLiteral("corvane-test-11"), "pg11",
                             QStringLiteral("11.2"));
        // The two views are apart: the 32-bit entry is not seen in the 64-bit view.
        QVERIFY(!QSettings(key, QSettings::Registry64Format)
                     .childGroups()
                     .contains(QStringLiteral("corvane-test-11")));
        // pg13 and pg11 are the registered installations; Program Files gets a major 99 folder,
        // which outranks both.
        PlantProgram(Root("pg13/bin"), QStringLiteral("psql"));
        PlantProgram(Root("pg11/bin"), QStringLiteral("psql"));
        PlantProgram(Root("pg11/bin"), QStringLiteral("createdb"));
        PlantProgram(programFiles + QStringLiteral("/99/bin"), QStringLiteral("pg_restore"));
        // The PATH folder holds three of the programs too, so each one found elsewhere proves that
        // its source comes before PATH.
        PlantProgram(Root("on path"), QStringLiteral("pg_restore"));
        PlantProgram(Root("on path"), QStringLiteral("psql"));
        PlantProgram(Root("on path"), QStringLiteral("createdb"));
        const QByteArray path = qgetenv("PATH");
        // Prepended, so this folder is the first PATH entry; the guard below restores the original
        // PATH.
        qputenv("PATH", QDir::toNativeSeparators(Root("on path")).toUtf8() + ';' + path);
        const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });

        const QStringList folders = ClientProgramFolders(SystemClientProgramSearch());
        // pg_restore is only in the 99 folder and on PATH: Program Files comes first.
        QCOMPARE(FindClientProgram(folders, QStringLiteral("pg_restore.exe")),
                 QDir::toNativeSeparators(programFiles + QStringLiteral("/99/bin/pg_restore.exe")));
        // The 99 folder lacks psql; 13.4 outranks 11.2, and both come before PATH.
        QCOMPARE(FindClientProgram(folders, QStringLiteral("psql.exe")),
                 QDir::toNativeSeparators(Root("pg13/bin/psql.exe")));
        // Only pg11, known through the 32-bit registry view alone, holds createdb among the
        // installations, and it still comes before PATH.
        QCOMPARE(FindClientProgram(folders, QStringLiteral("createdb.exe")),
                 QDir::toNativeSeparators(Root("pg11/bin/createdb.exe")));
    }
#endif

  private:
    // Paths under the temporary root; the const char* overload lets tests pass literals.
    QString Root(const char* name) const {
        return FRoot->filePath(QString::fromUtf8(name));
    }
    QString Root(const QString& name) const {
        return FRoot->filePath(name);
    }
    // Built afresh on each call from the temporary root and the SalesOffice record.
    TRestoreInput Input() const {
        return {FRoot->path(),
                {{}, {}, QStringLiteral("postgres"), {}},
                SalesOffice,
                QStringLiteral("sales"),
                1,
                {}};
    }

    std::unique_ptr<QTemporaryDir> FRoot;
};

QTEST_GUILESS_MAIN(TestClientPrograms)
#include "TestClientPrograms.moc"
