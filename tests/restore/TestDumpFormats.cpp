/*
 * Tests DetectArchiveFormat and the feeding of a dump to psql or pg_restore through standard
 * input. initTestCase builds the source database once, dumps it in each pg_dump format under names
 * that do not match the format, and writes files that are not dumps. detects checks the kind and
 * the error text for each file. restoresFromStandardInput pipes each dump through a TDumpReader,
 * and for psql also through a TPlainDumpGuard, into RunAndWait, then compares the restored rows
 * with the source's. cleanupTestCase drops both databases only if the cluster was set up.
 */
#include "restore/ArchiveFormat.h"
#include "restore/CommandLine.h"
#include "restore/DumpReader.h"
#include "restore/PlainDumpGuard.h"
#include "restore/RunAndWait.h"
#include "support/ErrorOf.h"
#include "support/FileContents.h"
#include "support/PgTestCluster.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

const QString SourceDatabase = QStringLiteral("corvane_formats_source");
const QString TargetDatabase = QStringLiteral("corvane_formats_target");

// Rows whose text a careless reading of the dump would take for commands, a function whose body does
// the same, and a database setting, which pg_dump without --create leaves out.
const QString SampleSql = QStringLiteral(
    "CREATE TABLE notes (id integer PRIMARY KEY, body text);"
    "INSERT INTO notes VALUES (1, E'\\\\connect sales'), (2, 'CREATE DATABASE x;'), (3, 'Ana Lúcia');"
    "INSERT INTO notes SELECT g, 'row ' || g FROM generate_series(4, 20000) AS g;"
    "CREATE FUNCTION note_count() RETURNS bigint LANGUAGE plpgsql AS $$ BEGIN\n-- \\connect sales\n"
    "RETURN (SELECT count(*) FROM notes); END $$;"
    "ALTER DATABASE corvane_formats_source SET work_mem = '8MB';");
// The first three bodies and the function's count (3 listed rows plus 4..20000, so 20000), read
// from the source and compared after each restore.
const QString SampleRows = QStringLiteral(
    "SELECT (SELECT string_agg(body, ',' ORDER BY id) FROM notes WHERE id <= 3), note_count()");
// A count of "0" after a refused restore shows that none of the dump's statements were kept.
const QString PublicTables = QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'");

// gzip's own output, through the gzip program.
void GzipFile(const QString& from, const QString& to) {
    QProcess gzip;
    gzip.setStandardOutputFile(to);
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c"), from});
    // waitForFinished(-1) waits without a timeout; a failed start, a crash or a nonzero exit all
    // throw.
    if (!gzip.waitForFinished(-1) || gzip.exitStatus() != QProcess::NormalExit || gzip.exitCode() != 0)
        throw TError(QStringLiteral("gzip -c %1 failed").arg(from));
}

// A tar header as any tar program writes one, naming a member that pg_dump never writes first.
QByteArray OtherTar() {
    // Two zeroed 512-byte tar blocks.
    QByteArray header(1024, '\0');
    header.replace(0, 9, "notes.txt");
    // Offset 257 is the ustar magic field; the literal is split so that "\0" followed by "00" is
    // not read as the single octal escape \000, which keeps the 8 bytes as NUL and two '0'
    // characters.
    header.replace(257, 8,
                   QByteArray("ustar\0"
                              "00",
                              8));
    return header;
}

} // namespace

// Real dumps of the test cluster's pg_dump in every format, told apart by their content and restored
// through standard input; and files that are no dumps.
class TestDumpFormats : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void detects_data();
    void detects();
    void restoresFromStandardInput_data();
    void restoresFromStandardInput();

  private:
    QString File(const QString& name) const { return FDir.filePath(name); }

    // Empty until FromFixture succeeds, so cleanupTestCase can tell whether there is anything to
    // drop.
    std::optional<TPgTestCluster> FCluster;
    QTemporaryDir FDir;
    QString FSourceRows;
};

void TestDumpFormats::initTestCase() {
    QVERIFY(FDir.isValid());
    FCluster = TPgTestCluster::FromFixture();
    FCluster->CreateDatabase(SourceDatabase, SampleSql);
    FSourceRows = FCluster->Query(SourceDatabase, SampleRows);

    // Named against their content: the name never decides.
    FCluster->Dump(SourceDatabase, File(QStringLiteral("custom.sql")));
    FCluster->Dump(SourceDatabase, File(QStringLiteral("tar.backup")), {QStringLiteral("-Ft")});
    FCluster->Dump(SourceDatabase, File(QStringLiteral("plain.backup")), {QStringLiteral("-Fp")});
    // -Z6 with -Fp makes pg_dump gzip the plain output itself.
    FCluster->Dump(SourceDatabase, File(QStringLiteral("plain.sql.gz")),
                   {QStringLiteral("-Fp"), QStringLiteral("-Z6")});
    // --create adds the database's creation and a connect to it, which the guard must refuse.
    FCluster->Dump(SourceDatabase, File(QStringLiteral("created.sql")),
                   {QStringLiteral("-Fp"), QStringLiteral("--create")});
    GzipFile(File(QStringLiteral("custom.sql")), File(QStringLiteral("custom.gz")));
    GzipFile(File(QStringLiteral("tar.backup")), File(QStringLiteral("tar.gz")));

    // Two gzip members one after the other, as "cat a.gz b.gz" makes them.
    const QByteArray plain = ReadAll(File(QStringLiteral("plain.backup")));
    // The halves are gzipped separately and concatenated, so the file only decodes to the whole
    // dump if every gzip member is read.
    const qsizetype half = plain.size() / 2;
    QVERIFY(WriteFile(File(QStringLiteral("first")), plain.left(half)));
    QVERIFY(WriteFile(File(QStringLiteral("second")), plain.mid(half)));
    GzipFile(File(QStringLiteral("first")), File(QStringLiteral("first.gz")));
    GzipFile(File(QStringLiteral("second")), File(QStringLiteral("second.gz")));
    QVERIFY(
        WriteFile(File(QStringLiteral("members.sql.gz")),
                  ReadAll(File(QStringLiteral("first.gz"))) + ReadAll(File(QStringLiteral("second.gz")))));

    QByteArray binary;
    // Byte i * 37 % 256: since 37 is odd, each run of 256 bytes holds every value, NUL and control
    // bytes included, so this is not text.
    for (int i = 0; i < 4096; ++i)
        binary += char(i * 37 % 256);
    QVERIFY(WriteFile(File(QStringLiteral("binary.sql")), binary));
    GzipFile(File(QStringLiteral("binary.sql")), File(QStringLiteral("binary.gz")));
    // Empty and whitespace-only files hold no statement and must come out as Unknown.
    QVERIFY(WriteFile(File(QStringLiteral("empty.sql")), {}));
    QVERIFY(WriteFile(File(QStringLiteral("blank.sql")), " \n\t\r\n"));
    QVERIFY(WriteFile(File(QStringLiteral("other.tar")), OtherTar()));
    QVERIFY(WriteFile(File(QStringLiteral("latin1.sql")), "-- Caf\xe9\nSELECT 'Ol\xe1';\n"));
    // The first 100 bytes of a gzipped dump end inside the deflate data, which detection reports
    // as an error, not as Unknown.
    QVERIFY(WriteFile(File(QStringLiteral("cut.sql.gz")),
                      ReadAll(File(QStringLiteral("plain.sql.gz"))).left(100)));
}

void TestDumpFormats::cleanupTestCase() {
    if (!FCluster)
        return;
    FCluster->DropDatabase(SourceDatabase);
    FCluster->DropDatabase(TargetDatabase);
}

void TestDumpFormats::detects_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<TArchiveFormat>("format");
    QTest::addColumn<bool>("gzipped");
    QTest::addColumn<QString>("error");

    // An empty error means detection must succeed; otherwise the text after the "Cannot read file"
    // prefix.
    const auto row = [](const char* title, const char* name, TArchiveFormat format, bool gzipped,
                        const QString& error = {}) {
        QTest::newRow(title) << QString::fromLatin1(name) << format << gzipped << error;
    };
    row("custom (pg_dump -Fc)", "custom.sql", TArchiveFormat::Custom, false);
    row("tar (pg_dump -Ft)", "tar.backup", TArchiveFormat::Tar, false);
    row("plain (pg_dump -Fp)", "plain.backup", TArchiveFormat::PlainSql, false);
    row("plain, gzip (pg_dump -Fp -Z6)", "plain.sql.gz", TArchiveFormat::PlainSql, true);
    row("plain, two gzip members", "members.sql.gz", TArchiveFormat::PlainSql, true);
    row("custom, gzip", "custom.gz", TArchiveFormat::Custom, true);
    row("tar, gzip", "tar.gz", TArchiveFormat::Tar, true);
    row("text in Latin-1", "latin1.sql", TArchiveFormat::PlainSql, false);
    row("binary", "binary.sql", TArchiveFormat::Unknown, false);
    row("binary, gzip", "binary.gz", TArchiveFormat::Unknown, true);
    row("empty", "empty.sql", TArchiveFormat::Unknown, false);
    row("white space only", "blank.sql", TArchiveFormat::Unknown, false);
    row("tar not by pg_dump", "other.tar", TArchiveFormat::Unknown, false);
    row("gzip cut short", "cut.sql.gz", TArchiveFormat::Unknown, false,
        "It ends inside its gzip data, so it is incomplete");
    row("missing", "missing.sql", TArchiveFormat::Unknown, false, "No such file or directory");
}

void TestDumpFormats::detects() {
    QFETCH(QString, name);
    QFETCH(TArchiveFormat, format);
    QFETCH(bool, gzipped);
    QFETCH(QString, error);

    TArchiveKind kind;
    // ErrorOf returns an empty string when nothing is thrown; kind is compared only then, since a
    // throw leaves it unassigned.
    QCOMPARE(ErrorOf([&] { kind = DetectArchiveFormat(File(name)); }),
             error.isEmpty() ? QString()
                             : QStringLiteral("Cannot read file \"%1\". %2").arg(File(name), error));
    if (error.isEmpty())
        QCOMPARE(kind, (TArchiveKind{format, gzipped}));
}

void TestDumpFormats::restoresFromStandardInput_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("error");

    const QString psql = QStringLiteral("psql");
    const QString pgRestore = QStringLiteral("pg_restore");
    QTest::newRow("plain") << "plain.backup" << psql << "";
    QTest::newRow("plain, gzip") << "plain.sql.gz" << psql << "";
    QTest::newRow("plain, two gzip members") << "members.sql.gz" << psql << "";
    QTest::newRow("custom") << "custom.sql" << pgRestore << "";
    QTest::newRow("custom, gzip") << "custom.gz" << pgRestore << "";
    QTest::newRow("tar") << "tar.backup" << pgRestore << "";
    QTest::newRow("tar, gzip") << "tar.gz" << pgRestore << "";
    // The expected message is only a prefix, because it goes on with the line number at which the
    // guard stopped.
    QTest::newRow("plain from pg_dump --create")
        << "created.sql" << psql
        << "The backup \"created.sql\" is a plain SQL dump that creates a database (line ";
}

void TestDumpFormats::restoresFromStandardInput() {
    QFETCH(QString, name);
    QFETCH(QString, program);
    QFETCH(QString, error);

    FCluster->CreateDatabase(TargetDatabase, QStringLiteral("SELECT 1"));
    // QuoteConnectionValue quotes the name for a "dbname=..." connection string.
    const QString target = QStringLiteral("dbname=") + QuoteConnectionValue(TargetDatabase);
    const QString user = QString::fromLatin1(TPgTestCluster::User);
    TDumpReader reader(File(name));
    TPlainDumpGuard guard(name);
    TProgramWatch watch;
    QStringList arguments;
    if (program == QStringLiteral("psql")) {
        // -X skips the user's psqlrc, ON_ERROR_STOP makes the first failing statement end psql
        // with an error, and --single-transaction undoes everything when the guard cuts the input.
        arguments = {QStringLiteral("-X"),
                     QStringLiteral("-q"),
                     QStringLiteral("-v"),
                     QStringLiteral("ON_ERROR_STOP=1"),
                     QStringLiteral("--single-transaction"),
                     QStringLiteral("-U"),
                     user,
                     QStringLiteral("-d"),
                     target};
        // psql's input passes through the guard, which throws on a dump that creates or reaches
        // another database.
        watch.Input = GuardedDumpInput(reader, guard);
    } else {
        arguments = {QStringLiteral("-U"), user, QStringLiteral("-d"), target};
        // pg_restore reads the decoded stream straight from the reader; the stop token is not
        // used.
        watch.Input = [&reader](std::stop_token) { return reader.Read(); };
    }

    QStringList log;
    TProgramOutcome outcome;
    const QString message = ErrorOf([&] {
        outcome = RunAndWait(
            program, JoinCommandLine(arguments), [&](const QString& line) { log << line; }, watch);
    });
    if (!error.isEmpty()) {
        QVERIFY2(message.startsWith(error), qPrintable(message));
        // After a refusal, the target database must have no public tables.
        QCOMPARE(FCluster->Query(TargetDatabase, PublicTables), QStringLiteral("0"));
        return;
    }
    QCOMPARE(message, QString());
    // On failure, the message shows how the program ended followed by its output lines.
    QVERIFY2(outcome.Succeeded(), qPrintable(DescribeFailure(program, outcome) + u'\n' + log.join(u'\n')));
    QCOMPARE(FCluster->Query(TargetDatabase, SampleRows), FSourceRows);
    // The reader must have consumed the whole file, including both members of a concatenated gzip.
    QCOMPARE(reader.Consumed(), reader.FileSize());
}

QTEST_GUILESS_MAIN(TestDumpFormats)
#include "TestDumpFormats.moc"
