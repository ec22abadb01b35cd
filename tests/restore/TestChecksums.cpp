/*
 * Checks the content checks used on restore: TChecksum and the MD5 TDigest against known values
 * fed in pieces of several sizes, the multipart ETag built from the per-part MD5s that
 * TContentDigests gathers, and ChooseCheck's choice of check from an object's HEAD headers.
 * Headers are written as "Name: value" lines and turned into a TS3NameValueList. ChooseCheck gets
 * a callback for the first part's headers, and the test records whether it was called.
 */
#include "restore/Checksum.h"
#include "restore/ContentDigests.h"
#include "restore/Digest.h"
#include "restore/ObjectCheck.h"

#include <QTest>

namespace {

// The fault server's repeating pattern.
QByteArray PatternBytes(qsizetype size) {
    // Byte i is i mod 256: 0, 1, …, 255, 0, 1, ….
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(i % 256);
    return data;
}

// count bytes first, first + step, …, each cut to a char, so Ramp(31, -1, 32) falls from 31 to 0.
QByteArray Ramp(int first, int step, int count) {
    QByteArray data;
    for (int i = 0; i < count; ++i)
        data.append(char(first + i * step));
    return data;
}

// "MD5" through the hashing seam, any other name through TChecksum; the input fed in pieces of that size.
QByteArray Compute(const QString& algorithm, const QByteArray& input, qsizetype piece) {
    // Generic over TDigest and TChecksum, which both take Add and Result. The last piece is
    // shorter when piece does not divide the size: 9 bytes in pieces of 4 go in as 4, 4 and 1.
    const auto fed = [&](auto& state) {
        for (qsizetype at = 0; at < input.size(); at += piece)
            state.Add(QByteArrayView(input).sliced(at, std::min(piece, input.size() - at)));
        return state.Result();
    };
    if (algorithm == QStringLiteral("MD5")) {
        TDigest md5(TDigest::TAlgorithm::Md5);
        return fed(md5);
    }
    // Other names are matched against ChecksumName of each listed algorithm. An unknown name
    // yields an empty array, which fails any comparison with a hex value.
    for (const TChecksumAlgorithm known : ChecksumAlgorithms) {
        if (ChecksumName(known) == algorithm) {
            TChecksum checksum(known);
            return fed(checksum);
        }
    }
    return {};
}

TS3NameValueList Headers(const QStringList& lines) {
    TS3NameValueList headers;
    for (const QString& line : lines)
        headers.Add(line.section(u':', 0, 0).trimmed(), line.section(u':', 1).trimmed());
    return headers;
}

} // namespace

class TestChecksums : public QObject {
    Q_OBJECT

  private slots:
    void knownVectors_data();
    void knownVectors();
    void multipartEtag_data();
    void multipartEtag();
    void checkChosenFromTheHead_data();
    void checkChosenFromTheHead();
};

// The catalogued check values ("123456789"), RFC 3720's CRC32C examples and the published CRC64NVME
// examples, whole and fed in pieces that cut across the eight-byte steps.
void TestChecksums::knownVectors_data() {
    QTest::addColumn<QString>("algorithm");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected"); // hex, most significant byte first

    const QByteArray check = "123456789";
    QTest::newRow("MD5") << "MD5" << check << QByteArray("25f9e794323b453885f5181f1b624d0b");
    QTest::newRow("CRC32") << "CRC32" << check << QByteArray("cbf43926");
    QTest::newRow("CRC32 of nothing") << "CRC32" << QByteArray() << QByteArray("00000000");
    QTest::newRow("CRC32C") << "CRC32C" << check << QByteArray("e3069283");
    QTest::newRow("CRC32C, 32 zeros") << "CRC32C" << QByteArray(32, '\0') << QByteArray("8a9136aa");
    QTest::newRow("CRC32C, 32 ones") << "CRC32C" << QByteArray(32, '\xff') << QByteArray("62a8ab43");
    QTest::newRow("CRC32C, rising") << "CRC32C" << Ramp(0, 1, 32) << QByteArray("46dd794e");
    QTest::newRow("CRC32C, falling") << "CRC32C" << Ramp(31, -1, 32) << QByteArray("113fdb5c");
    QTest::newRow("CRC64NVME") << "CRC64NVME" << check << QByteArray("ae8b14860a799888");
    QTest::newRow("CRC64NVME, 4096 zeros")
        << "CRC64NVME" << QByteArray(4096, '\0') << QByteArray("6482d367eb22b64e");
    QTest::newRow("CRC64NVME, 4096 ones")
        << "CRC64NVME" << QByteArray(4096, '\xff') << QByteArray("c0ddba7302eca3ac");
    QTest::newRow("SHA1") << "SHA1" << check << QByteArray("f7c3bc1d808e04732adf679965ccc34ca7ae3441");
    QTest::newRow("SHA256") << "SHA256" << check
                            << QByteArray("15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225");
}

void TestChecksums::knownVectors() {
    QFETCH(QString, algorithm);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    // Pieces of 1, 3 and 9 bytes cut across eight-byte steps, while 1 << 20 exceeds every input
    // here, so that case feeds the whole input in one Add.
    for (const qsizetype piece :
         {qsizetype(1), qsizetype(3), qsizetype(9), qsizetype(64), qsizetype(1) << 20})
        QCOMPARE(Compute(algorithm, input, piece).toHex(), expected);
}

// S3's ETag of a multipart upload, from the parts' MD5s computed on the way: the blocks fed cut across
// the parts' ends.
void TestChecksums::multipartEtag_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qint64>("partSize");
    QTest::addColumn<QString>("etag");

    // The suffix counts parts: 10 bytes in parts of 4 make 4, 4 and 2, hence "-3". 1048699 bytes
    // in parts of 262144 make four whole parts and one of 123 bytes, hence "-5".
    QTest::newRow("short last part") << qsizetype(10) << qint64(4) << "4a189077b70cf1ee89e5a2e8b7f5770a-3";
    QTest::newRow("whole parts") << qsizetype(12) << qint64(4) << "d2a20e8d874f27783f544a8e9394b465-3";
    QTest::newRow("one part") << qsizetype(1000) << qint64(1000) << "6ace433800eb9e567bb42f172288e270-1";
    QTest::newRow("parts of 256 KiB")
        << qsizetype(1024 * 1024 + 123) << qint64(256 * 1024) << "8e1df2a8611b203c268f0ef4f2dd2f69-5";
}

void TestChecksums::multipartEtag() {
    QFETCH(qsizetype, size);
    QFETCH(qint64, partSize);
    QFETCH(QString, etag);
    const QByteArray content = PatternBytes(size);
    TDigestPlan plan;
    plan.PartSize = partSize;
    TContentDigests digests(plan);
    // Blocks of 7 bytes do not divide the part sizes, so most part ends fall inside a block.
    for (qsizetype at = 0; at < size; at += 7)
        digests.Add(QByteArrayView(content).sliced(at, std::min<qsizetype>(7, size - at)));

    QCOMPARE(MultipartEtagOf(digests.Values().PartMd5s), etag);
}

// Which check a download runs, from the object's HEAD answer and, asked only for a multipart ETag that
// no checksum covers, that of its first part.
void TestChecksums::checkChosenFromTheHead_data() {
    QTest::addColumn<QStringList>("head");
    QTest::addColumn<QStringList>("firstPart"); // empty: the server refuses partNumber
    QTest::addColumn<bool>("partAsked");
    QTest::addColumn<QString>("check");

    // The plain ETag equals the MD5 of "123456789" from knownVectors, and the multipart ETag and
    // the 1048699-byte size are those of the "parts of 256 KiB" row.
    const QString plain = QStringLiteral("ETag: \"25f9e794323b453885f5181f1b624d0b\"");
    const QString multipart = QStringLiteral("ETag: \"8e1df2a8611b203c268f0ef4f2dd2f69-5\"");
    const QString size = QStringLiteral("Content-Length: 1048699");
    // A first-part answer that agrees with the whole: the same ETag, 262144 bytes and five parts.
    const QStringList parts{multipart, "Content-Length: 262144", "x-amz-mp-parts-count: 5"};
    QTest::newRow("plain ETag") << QStringList{plain, size} << parts << false << "MD5 checked";
    QTest::newRow("full-object checksum before the ETag")
        << QStringList{plain, size, "x-amz-checksum-crc32c: 4waSgw==", "x-amz-checksum-type: FULL_OBJECT"}
        << parts << false << "CRC32C checked";
    QTest::newRow("checksum without a type")
        << QStringList{multipart, size, "x-amz-checksum-crc64nvme: rosUhgp5mIg="} << parts << false
        << "CRC64NVME checked";
    // A composite value, marked either by its type or by a "-5" suffix, is passed over for the
    // plain ETag's MD5.
    QTest::newRow("composite checksum")
        << QStringList{plain, size, "x-amz-checksum-crc32: y/Q5Jg==-5", "x-amz-checksum-type: COMPOSITE"}
        << parts << false << "MD5 checked";
    QTest::newRow("composite value without a type")
        << QStringList{plain, size, "x-amz-checksum-crc32: y/Q5Jg==-5"} << parts << false << "MD5 checked";
    // With no usable checksum a multipart ETag leads to asking for the first part, and the refusal
    // leaves only size and ETag.
    QTest::newRow("unknown algorithm")
        << QStringList{multipart, size, "x-amz-checksum-md5: JfnnlDI7RTiF9RgfG2JNCw=="} << QStringList()
        << true << "size and ETag only";
    QTest::newRow("value of another length")
        << QStringList{multipart, size, "x-amz-checksum-sha256: y/Q5Jg=="} << QStringList() << true
        << "size and ETag only";
    // SSE-KMS and SSE-C give an ETag that is no MD5 of the content; SSE-S3 keeps the MD5.
    QTest::newRow("SSE-KMS, plain ETag") << QStringList{plain, size, "x-amz-server-side-encryption: aws:kms"}
                                         << parts << false << "size and ETag only";
    QTest::newRow("DSSE-KMS, multipart ETag")
        << QStringList{multipart, size, "x-amz-server-side-encryption: aws:kms:dsse"} << parts << false
        << "size and ETag only";
    QTest::newRow("SSE-C, plain ETag")
        << QStringList{plain, size, "x-amz-server-side-encryption-customer-algorithm: AES256"} << parts
        << false << "size and ETag only";
    QTest::newRow("SSE-KMS with a full-object checksum")
        << QStringList{plain, size, "x-amz-server-side-encryption: aws:kms",
                       "x-amz-checksum-sha1: y/Q5JgrrrrrrrrrrrrrrrrrrrrA="}
        << parts << false << "SHA1 checked";
    QTest::newRow("SSE-S3, plain ETag") << QStringList{plain, size, "x-amz-server-side-encryption: AES256"}
                                        << parts << false << "MD5 checked";
    // The rows after this one each change one thing: a count other than the ETag's "-5", a part
    // size whose five parts fall short of 1048699, one whose fourth part already reaches it, the
    // whole object's answer, and another ETag. Each of them leads to size and ETag only.
    QTest::newRow("multipart, parts told")
        << QStringList{multipart, size} << parts << true << "part MD5s checked";
    QTest::newRow("multipart, another count")
        << QStringList{multipart, size}
        << QStringList{multipart, "Content-Length: 262144", "x-amz-mp-parts-count: 4"} << true
        << "size and ETag only";
    // 209739 × 5 = 1048695, four bytes short of the size.
    QTest::newRow("multipart, parts too small for the size")
        << QStringList{multipart, size}
        << QStringList{multipart, "Content-Length: 209739", "x-amz-mp-parts-count: 5"} << true
        << "size and ETag only";
    // 262175 × 4 = 1048700 already covers 1048699, so a fifth part would be empty.
    QTest::newRow("multipart, one part too many for the size")
        << QStringList{multipart, size}
        << QStringList{multipart, "Content-Length: 262175", "x-amz-mp-parts-count: 5"} << true
        << "size and ETag only";
    // An answer carrying the whole object's size and no part count, as happens when partNumber is
    // ignored.
    QTest::newRow("multipart, partNumber ignored (s3rver)")
        << QStringList{multipart, size} << QStringList{multipart, size} << true << "size and ETag only";
    QTest::newRow("multipart, first part of another version")
        << QStringList{multipart, size}
        << QStringList{"ETag: \"0123456789abcdef0123456789abcdef-5\"", "Content-Length: 262144",
                       "x-amz-mp-parts-count: 5"}
        << true << "size and ETag only";
}

void TestChecksums::checkChosenFromTheHead() {
    QFETCH(QStringList, head);
    QFETCH(QStringList, firstPart);
    QFETCH(bool, partAsked);
    QFETCH(QString, check);
    bool asked = false;

    // The callback sets asked, so partAsked checks that the first part is fetched only in the rows
    // that need it.
    const TObjectCheck chosen = ChooseCheck(Headers(head), [&]() -> std::optional<TS3NameValueList> {
        asked = true;
        if (firstPart.isEmpty())
            return std::nullopt;
        return Headers(firstPart);
    });

    QCOMPARE(chosen.Description(), check);
    QCOMPARE(asked, partAsked);
}

QTEST_GUILESS_MAIN(TestChecksums)
#include "TestChecksums.moc"
