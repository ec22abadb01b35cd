#pragma once

#include "restore/Checksum.h"
#include "restore/Digest.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// Which digests a download computes over its bytes, in order from the first.
struct TDigestPlan {
    bool Md5 = false;                           // of the whole content
    std::optional<TChecksumAlgorithm> Checksum; // a whole-object checksum
    qint64 PartSize = 0;                        // more than 0: the MD5 of each part of that many bytes

    bool Any() const { return Md5 || Checksum || PartSize > 0; }
    // The whole content's MD5 alone, or nothing.
    static TDigestPlan Md5Only(bool on = true) {
        TDigestPlan plan;
        plan.Md5 = on;
        return plan;
    }
};

// What a plan gives, raw; a digest the plan leaves out stays empty.
struct TDigestValues {
    QByteArray Md5;
    QByteArray Checksum;
    QList<QByteArray> PartMd5s; // the last part may be short
};

// Every digest of a plan, computed in one pass over content fed in order.
class TContentDigests {
  public:
    explicit TContentDigests(const TDigestPlan& plan = {});

    const TDigestPlan& Plan() const { return FPlan; }
    void Add(QByteArrayView data);
    // The digests of what was added since the start or the last Reset.
    TDigestValues Values() const;
    void Reset();

  private:
    TDigestPlan FPlan;
    std::optional<TDigest> FMd5;
    std::optional<TChecksum> FChecksum;
    std::optional<TDigest> FPartMd5;
    qint64 FPartFill = 0; // bytes in the part FPartMd5 hashes
    QList<QByteArray> FPartMd5s;
};

// The ETag S3 gives an object uploaded in parts: the MD5 of the parts' MD5s one after the other, in hex,
// then "-" and the number of parts.
QString MultipartEtagOf(const QList<QByteArray>& partMd5s);
