/*
 * Checks TCatalogueRecords by appending records and reading each field back by position.
 * keepsEveryField places each data row between two fixed records, so a record that spills into a
 * neighbour shows up in that neighbour's path. The rows cover values the store could derive from
 * other fields and values it can't, such as mismatched sizes, paths, time texts, zones and widths.
 * The other tests cover many distinct folders, and erasing, refilling and clearing across blocks
 * of records.
 */
#include "catalogue/CatalogueRecords.h"
#include "catalogue/CatalogueTimestamp.h"

#include <QTest>

#include <limits>

namespace {

// A time at the catalogue's offset. Rows with another spec or offset check that these come back
// unchanged.
const QDateTime InCatalogueZone(QDate(2023, 11, 19), QTime(22, 30), Qt::OffsetFromUTC,
                                CatalogueOffsetSeconds);

// One record's inputs as plain values, so a single data column can carry a whole record.
struct TRecord {
    QByteArray Name;
    QByteArray LastModified;
    qint64 Size;
    QByteArray Path;
    qint64 SizeMb;
    QDateTime Time;
};

void Append(TCatalogueRecords& records, const TRecord& record) {
    // The time is stored as a TRecordTime made from the QDateTime, and keepsEveryField turns it
    // back with ToDateTime.
    records.Append({record.Name, record.LastModified, record.Size, record.Path, record.SizeMb,
                    TRecordTime::FromDateTime(record.Time)});
}

} // namespace

// Registers TRecord so addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(TRecord)

// The store derives what it can and keeps the rest: every record must come back as it went in.
class TestCatalogueRecords : public QObject {
    Q_OBJECT

  private slots:
    void keepsEveryField_data();
    void keepsEveryField();
    void keepsPathsBeyondTheKnownFolders();
    void erasesAndClears();
};

void TestCatalogueRecords::keepsEveryField_data() {
    QTest::addColumn<TRecord>("record");
    QTest::addColumn<QByteArray>("lowerName");
    const QByteArray s3Time = "2023-11-20T01:30:00.000Z";
    const qint64 mib = 1024 * 1024;
    QTest::newRow("everything derived")
        << TRecord{"a.backup", s3Time, 3 * mib + 1, "db/a.backup", 3, InCatalogueZone}
        << QByteArray("a.backup");
    QTest::newRow("capitals") << TRecord{"Sales DB", s3Time, 1, "db/Sales DB", 0, InCatalogueZone}
                              << QByteArray("sales db");
    QTest::newRow("non-ASCII, lower already")
        << TRecord{"logística", s3Time, 1, "db/logística", 0, InCatalogueZone} << QByteArray("logística");
    // U+023A is two bytes in UTF-8 but its lower case, U+2C65, is three, so the lower name is
    // longer than the name.
    QTest::newRow("lower case longer in bytes")
        << TRecord{"\u023A", s3Time, 1, "db/\u023A", 0, InCatalogueZone} << QByteArray("\u2C65");
    QTest::newRow("path not the folder and the name")
        << TRecord{"x.backup", s3Time, 1, "db/olddb/x.backup", 0, InCatalogueZone} << QByteArray("x.backup");
    QTest::newRow("time text in another form")
        << TRecord{"a", "2023-11-20T01:30:00Z", 1, "a", 0, InCatalogueZone} << QByteArray("a");
    // 5 bytes with a SizeMb of 7: a figure that doesn't follow from the size must still come back.
    QTest::newRow("size in MiB of its own")
        << TRecord{"a", s3Time, 5, "db/a", 7, InCatalogueZone} << QByteArray("a");
    QTest::newRow("other offset")
        << TRecord{"a", "", 1, "", 0, QDateTime(QDate(2023, 11, 20), QTime(2, 30), Qt::OffsetFromUTC, 3600)}
        << QByteArray("a");
    QTest::newRow("UTC") << TRecord{"a",    s3Time, 1,
                                    "db/a", 0,      QDateTime(QDate(2023, 11, 20), QTime(1, 30), Qt::UTC)}
                         << QByteArray("a");
    QTest::newRow("local time") << TRecord{"a",    "x", 1,
                                           "db/a", 0,   QDateTime(QDate(2023, 11, 20), QTime(1, 30))}
                                << QByteArray("a");
    QTest::newRow("no time") << TRecord{"", "", 0, "", 0, {}} << QByteArray();
    // A record holds sizes and times of 48 bits itself and keeps wider ones beside the name.
    const qint64 sizeOf48Bits = (qint64(1) << 48) - 1;
    QTest::newRow("size of 48 bits")
        << TRecord{"a", s3Time, sizeOf48Bits, "db/a", sizeOf48Bits / mib, InCatalogueZone} << QByteArray("a");
    QTest::newRow("size beyond 48 bits") << TRecord{"a",
                                                    s3Time,
                                                    std::numeric_limits<qint64>::max(),
                                                    "db/a",
                                                    std::numeric_limits<qint64>::max() / mib,
                                                    InCatalogueZone}
                                         << QByteArray("a");
    QTest::newRow("time before 1970")
        << TRecord{"a", "x", 1, "db/a", 0, QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC)}
        << QByteArray("a");
    QTest::newRow("time beyond 48 bits")
        << TRecord{"a", "x", 1, "db/a", 0, QDateTime(QDate(9999, 12, 31), QTime(23, 59), Qt::UTC)}
        << QByteArray("a");
    // Name and time text of 255 bytes and a path of 2048, the widths the store is built with
    // below, plus negative sizes. The expected lower name is 255 'n's.
    QTest::newRow("widest fields")
        << TRecord{QByteArray(255, 'N'), QByteArray(255, 't'), -1, QByteArray(2048, 'p'), -9, InCatalogueZone}
        << QByteArray(255, 'n');
}

void TestCatalogueRecords::keepsEveryField() {
    QFETCH(TRecord, record);
    QFETCH(QByteArray, lowerName);
    // Built with 255 and 2048, the longest name and path the rows use.
    TCatalogueRecords records(255, 2048);
    Append(records, {"before", "", 1, "db/before", 0, InCatalogueZone});
    Append(records, record);
    Append(records, {"after", "", 1, "elsewhere/after", 0, InCatalogueZone});

    QCOMPARE(records.Count(), 3);
    QCOMPARE(records.Name(1), record.Name);
    QCOMPARE(records.LowerName(1), lowerName);
    QCOMPARE(records.LastModified(1), record.LastModified);
    QCOMPARE(records.Size(1), record.Size);
    QCOMPARE(records.Path(1), record.Path);
    QCOMPARE(records.Size_mb(1), record.SizeMb);
    const QDateTime time = records.Time(1).ToDateTime();
    QCOMPARE(time, record.Time);
    // QDateTime equality compares instants only, so the spec and offset are checked separately.
    QCOMPARE(time.timeSpec(), record.Time.timeSpec());
    QCOMPARE(time.offsetFromUtc(), record.Time.offsetFromUtc());
    QCOMPARE(records.Path(0), "db/before");
    QCOMPARE(records.Path(2), "elsewhere/after");
}

void TestCatalogueRecords::keepsPathsBeyondTheKnownFolders() {
    TCatalogueRecords records(255, 2048);
    // Each record sits in its own folder, giving 600 distinct folders whose paths must all come
    // back.
    for (int i = 0; i < 600; ++i)
        Append(records, {"x", "", 1, "folder" + QByteArray::number(i) + "/x", 0, InCatalogueZone});
    for (int i = 0; i < 600; ++i)
        QCOMPARE(records.Path(i), "folder" + QByteArray::number(i) + "/x");
}

void TestCatalogueRecords::erasesAndClears() {
    TCatalogueRecords records(255, 2048);
    // Enough records to fill several blocks of names.
    for (int i = 0; i < 20000; ++i)
        Append(records,
               {"Backup " + QByteArray::number(i), "", i, "db/Backup " + QByteArray::number(i), 0, {}});
    // After erasing index 0, index i holds Backup i+1, so erasing index 9999 removes Backup 10000.
    records.Erase(0);
    records.Erase(9999);
    QCOMPARE(records.Count(), 19998);
    QCOMPARE(records.Name(0), "Backup 1");
    QCOMPARE(records.Name(9998), "Backup 9999");
    // Past the gap the names run two ahead, so index 9999 holds Backup 10001.
    QCOMPARE(records.LowerName(9999), "backup 10001");
    QCOMPARE(records.Path(19997), "db/Backup 19999");
    // Records lie in chunks of 1,024: erasing down to a whole number of them and appending again.
    while (records.Count() > 2048)
        records.Erase(records.Count() - 1);
    // Lands at index 2048, the first slot of a third chunk.
    Append(records, {"Last", "", 1, "db/Last", 0, {}});
    QCOMPARE(records.Count(), 2049);
    QCOMPARE(records.Name(2047), "Backup 2048");
    QCOMPARE(records.Name(2048), "Last");
    // The store must be usable again after Clear.
    records.Clear();
    QCOMPARE(records.Count(), 0);
    Append(records, {"a", "", 1, "db/a", 0, {}});
    QCOMPARE(records.Path(0), "db/a");
}

// QTEST_GUILESS_MAIN needs no GUI, as the store has no widgets.
QTEST_GUILESS_MAIN(TestCatalogueRecords)
#include "TestCatalogueRecords.moc"
