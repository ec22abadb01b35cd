/*
 * Computes every digest a TDigestPlan asks for in one pass over content fed in order: the whole
 * MD5, a whole-object checksum, and one MD5 per part, cut at PartSize. It also rebuilds a
 * multipart ETag from part MD5s. Only the digests in the plan are constructed, so Add, Values and
 * Reset touch just those.
 */
#include "restore/ContentDigests.h"

#include <algorithm>

TContentDigests::TContentDigests(const TDigestPlan& plan)
    : FPlan(plan) {
    if (plan.Md5)
        FMd5.emplace(TDigest::TAlgorithm::Md5);
    if (plan.Checksum)
        FChecksum.emplace(*plan.Checksum);
    if (plan.PartSize > 0)
        FPartMd5.emplace(TDigest::TAlgorithm::Md5);
}

void TContentDigests::Add(QByteArrayView data) {
    if (FMd5)
        FMd5->Add(data);
    if (FChecksum)
        FChecksum->Add(data);
    // A part's MD5 is finished where the part ends, which may be inside the block.
    while (FPartMd5 && !data.isEmpty()) {
        // With a PartSize of 8, a part fill of 6 and a block of 5 bytes, take is 2 and closes the
        // part; the next turn of the loop starts a new part with the remaining 3.
        const qint64 take = std::min<qint64>(data.size(), FPlan.PartSize - FPartFill);
        FPartMd5->Add(data.first(take));
        data = data.sliced(take);
        FPartFill += take;
        if (FPartFill == FPlan.PartSize) {
            FPartMd5s.append(FPartMd5->Result());
            FPartMd5->Reset();
            FPartFill = 0;
        }
    }
}

TDigestValues TContentDigests::Values() const {
    TDigestValues values;
    if (FMd5)
        values.Md5 = FMd5->Result();
    if (FChecksum)
        values.Checksum = FChecksum->Result();
    values.PartMd5s = FPartMd5s;
    // A partly filled last part is reported but not closed, so Values can be asked for mid-stream
    // while Add goes on with the same part.
    if (FPartMd5 && FPartFill > 0)
        values.PartMd5s.append(FPartMd5->Result());
    return values;
}

void TContentDigests::Reset() {
    if (FMd5)
        FMd5->Reset();
    if (FChecksum)
        FChecksum->Reset();
    if (FPartMd5)
        FPartMd5->Reset();
    FPartFill = 0;
    FPartMd5s.clear();
}

QString MultipartEtagOf(const QList<QByteArray>& partMd5s) {
    TDigest md5(TDigest::TAlgorithm::Md5);
    for (const QByteArray& part : partMd5s)
        md5.Add(part);
    // Two parts give the hex MD5 of their 32 concatenated bytes followed by "-2".
    return QString::fromLatin1(md5.Result().toHex()) + u'-' + QString::number(partMd5s.size());
}
