#pragma once

#include "restore/Checksum.h"
#include "restore/ContentDigests.h"
#include "storage/S3Results.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The MD5 an ETag stands for, in lower case, when it is a plain one (32 hex digits in quotes, as S3 gives
// for an object uploaded in one piece); empty for any other ETag, such as that of a multipart upload.
QByteArray PlainMd5Of(const QString& etag);

// Whether the object's ETag is made of MD5s of its content (its own, or its parts'): not for an object
// encrypted with a key from a key service (SSE-KMS, DSSE-KMS) or one its uploader gave (SSE-C), which S3
// gives another ETag. Keys S3 manages itself (SSE-S3, "AES256") keep the MD5.
bool EtagHoldsMd5(const TS3NameValueList& properties);

// The MD5 of the object's content, in lower case, that its HEAD answer shows: the plain-MD5 ETag of an
// object whose ETag holds MD5s; empty otherwise.
QByteArray ContentMd5Of(const TS3NameValueList& properties);

// The check a downloaded backup must pass before its file takes the backup's name.
struct TObjectCheck {
    enum class TKind {
        SizeAndEtag, // nothing to check the content against
        Md5,         // the plain-MD5 ETag
        Checksum,    // the whole-object checksum the storage keeps
        PartMd5s     // the multipart ETag, from the MD5s of parts of a known size
    };

    TKind Kind = TKind::SizeAndEtag;
    TChecksumAlgorithm Algorithm = TChecksumAlgorithm::Crc32; // of Checksum
    QByteArray Expected;                                      // Md5, Checksum: the raw value
    QString MultipartEtag;                                    // PartMd5s: "<hex>-<parts>", lower case
    qint64 PartSize = 0;                                      // PartMd5s

    // What the download computes on its way for this check.
    TDigestPlan Plan() const;
    // Whether content of those digests passes.
    bool Passes(const TDigestValues& values) const;
    // For the log: "MD5 checked", "CRC32C checked", "part MD5s checked", "size and ETag only".
    QString Description() const;
    // What damaged content fails to match: "the CRC32C checksum".
    QString Reference() const;
};

// Asks for the HEAD answer of the object's first part (partNumber=1); nothing when it is refused.
using TFirstPartQuery = std::function<std::optional<TS3NameValueList>()>;

// The check the object's HEAD answer allows. A full-object checksum comes first: the uploader computed
// it over the content, whatever the storage does with the ETag (an ETag of an encrypted object is no
// MD5 of its content). A composite checksum (of parts, "<value>-<parts>") or one of an algorithm not
// known here is passed over; then comes the plain-MD5 ETag, where the ETag holds MD5s. A multipart ETag
// ("<hex>-<parts>") is checked by parts when firstPart, asked only then, names the object's ETag and as
// many parts as the ETag (x-amz-mp-parts-count), and the first part's size P fits the object's size:
// (parts - 1) * P < size <= parts * P. Otherwise (a server that does not answer for parts, such as
// s3rver) nothing but the size and the ETag is checked.
TObjectCheck ChooseCheck(const TS3NameValueList& properties, const TFirstPartQuery& firstPart);
