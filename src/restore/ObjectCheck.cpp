/*
 * Chooses how a downloaded object's content is checked from its HEAD answer, and runs that check.
 * ChooseCheck tries a full-object checksum, then a plain-MD5 ETag, then a multipart ETag checked
 * by part MD5s. The firstPart query is called only on that last path. The resulting TObjectCheck
 * tells the download what to compute (Plan), judges the computed digests (Passes) and names itself
 * for messages.
 */
#include "restore/ObjectCheck.h"

#include <algorithm>

namespace {

// S3 takes at most this many parts for one object, each of at most this size: bounded so, the sizes
// computed from them stay far inside qint64.
constexpr qint64 MaxParts = 10000;
// 10000 parts of 5 GiB come to about 5 * 10^13 bytes, so products such as parts * partSize cannot
// overflow.
constexpr qint64 MaxPartSize = qint64(5) * 1024 * 1024 * 1024;

bool IsHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Trims, then drops at most one quote at each end, each on its own: "abc" and "abc both give abc.
QStringView Unquoted(const QString& etag) {
    QStringView text = QStringView(etag).trimmed();
    if (text.startsWith(u'"'))
        text = text.sliced(1);
    if (text.endsWith(u'"'))
        text.chop(1);
    return text;
}

bool IsMd5Hex(QStringView digits) {
    return digits.size() == 32 && std::all_of(digits.begin(), digits.end(), IsHexDigit);
}

std::optional<TObjectCheck> FullObjectChecksum(const TS3NameValueList& properties) {
    const QString type = properties.Value(QStringLiteral("x-amz-checksum-type"));
    // A missing type is taken as a full-object checksum; any other type, such as COMPOSITE, rules
    // out every checksum header.
    if (!type.isEmpty() && type.compare(QLatin1StringView("FULL_OBJECT"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // The first algorithm in ChecksumAlgorithms whose header decodes to exactly that algorithm's
    // size wins; a missing header decodes to nothing and is passed over.
    for (const TChecksumAlgorithm algorithm : ChecksumAlgorithms) {
        const QString value = properties.Value(ChecksumHeader(algorithm));
        const auto decoded =
            QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // A composite value ends in "-<parts>", which base64 has no room for.
        if (decoded && decoded.decoded.size() == ChecksumSize(algorithm))
            return TObjectCheck{TObjectCheck::TKind::Checksum, algorithm, decoded.decoded, {}, 0};
    }
    return std::nullopt;
}

// The number of parts a multipart ETag ("<32 hex digits>-<parts>") names; 0 for any other.
int MultipartPartsOf(const QString& etag) {
    const QStringView text = Unquoted(etag);
    // 34 characters is the least that fits: 32 hex digits, '-', and one digit.
    if (text.size() < 34 || text[32] != u'-' || !IsMd5Hex(text.first(32)))
        return 0;
    const QStringView count = text.sliced(33);
    // Only plain digits are accepted; toLongLong alone would also take a sign or spaces.
    if (!std::all_of(count.begin(), count.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return 0;
    bool ok = false;
    const qint64 parts = count.toLongLong(&ok);
    // A count above MaxParts, one too large for qint64 (ok false), or 0 all give 0, so such an
    // ETag is not taken as multipart.
    return ok && parts <= MaxParts ? int(parts) : 0;
}

// The check of a multipart ETag by parts, when the first part's HEAD answer allows it (see ChooseCheck).
std::optional<TObjectCheck> PartCheck(const QString& etag, qint64 size, const TS3NameValueList& firstPart) {
    const qint64 parts = MultipartPartsOf(etag);
    bool countOk = false;
    bool sizeOk = false;
    const qint64 count = firstPart.Value(QStringLiteral("x-amz-mp-parts-count")).toLongLong(&countOk);
    const qint64 partSize = firstPart.Value(QStringLiteral("Content-Length")).toLongLong(&sizeOk);
    // The first part's answer must name the object's ETag and the same part count, with a part
    // size in (0, 5 GiB].
    if (parts <= 0 || !countOk || !sizeOk || count != parts || partSize <= 0 || partSize > MaxPartSize ||
        Unquoted(firstPart.Value(QStringLiteral("ETag"))) != Unquoted(etag))
        return std::nullopt;
    // Every part but the last has size P, so the object must need all the parts. Example: 3 parts
    // of 8 MiB allow 16 MiB < size <= 24 MiB; 20 MiB passes, while 16 MiB fails, since it would
    // fit in 2 parts.
    if ((parts - 1) * partSize >= size || size > parts * partSize)
        return std::nullopt;
    TObjectCheck check;
    check.Kind = TObjectCheck::TKind::PartMd5s;
    // Lower-cased so that hex digits in either case compare equal in Passes.
    check.MultipartEtag = Unquoted(etag).toString().toLower();
    check.PartSize = partSize;
    return check;
}

} // namespace

QByteArray PlainMd5Of(const QString& etag) {
    const QStringView digits = Unquoted(etag);
    // Upper-case hex digits are accepted and lower-cased.
    return IsMd5Hex(digits) ? digits.toLatin1().toLower() : QByteArray();
}

bool EtagHoldsMd5(const TS3NameValueList& properties) {
    const QString encryption = properties.Value(QStringLiteral("x-amz-server-side-encryption"));
    // startsWith "aws:kms" covers both "aws:kms" and "aws:kms:dsse"; any customer-key algorithm
    // header rules the MD5 out too.
    return !encryption.startsWith(QLatin1StringView("aws:kms"), Qt::CaseInsensitive) &&
           properties.Value(QStringLiteral("x-amz-server-side-encryption-customer-algorithm")).isEmpty();
}

QByteArray ContentMd5Of(const TS3NameValueList& properties) {
    return EtagHoldsMd5(properties) ? PlainMd5Of(properties.Value(QStringLiteral("ETag"))) : QByteArray();
}

TDigestPlan TObjectCheck::Plan() const {
    // Each kind sets at most one digest, and SizeAndEtag asks for none.
    TDigestPlan plan;
    plan.Md5 = Kind == TKind::Md5;
    if (Kind == TKind::Checksum)
        plan.Checksum = Algorithm;
    if (Kind == TKind::PartMd5s)
        plan.PartSize = PartSize;
    return plan;
}

bool TObjectCheck::Passes(const TDigestValues& values) const {
    switch (Kind) {
    case TKind::SizeAndEtag:
        return true;
    case TKind::Md5:
        // Expected holds raw bytes (fromHex in ChooseCheck), so values.Md5 is compared raw.
        return values.Md5 == Expected;
    case TKind::Checksum:
        return values.Checksum == Expected;
    case TKind::PartMd5s:
        return MultipartEtagOf(values.PartMd5s) == MultipartEtag;
    }
    // Reached only for a Kind outside the four listed, which then fails.
    return false;
}

QString TObjectCheck::Description() const {
    switch (Kind) {
    case TKind::SizeAndEtag:
        return QStringLiteral("size and ETag only");
    case TKind::Md5:
        return QStringLiteral("MD5 checked");
    case TKind::Checksum:
        return ChecksumName(Algorithm) + QStringLiteral(" checked");
    case TKind::PartMd5s:
        return QStringLiteral("part MD5s checked");
    }
    return {};
}

QString TObjectCheck::Reference() const {
    switch (Kind) {
    case TKind::Checksum:
        return QStringLiteral("the %1 checksum").arg(ChecksumName(Algorithm));
    case TKind::PartMd5s:
        return QStringLiteral("the MD5s of its parts (its multipart ETag)");
    case TKind::SizeAndEtag:
    case TKind::Md5:
        break;
    }
    // SizeAndEtag and Md5 share this wording.
    return QStringLiteral("the MD5 checksum (its ETag)");
}

TObjectCheck ChooseCheck(const TS3NameValueList& properties, const TFirstPartQuery& firstPart) {
    if (const std::optional<TObjectCheck> checksum = FullObjectChecksum(properties))
        return *checksum;
    // An encrypted object without a full-object checksum falls back to size and ETag.
    if (!EtagHoldsMd5(properties))
        return {};
    const QString etag = properties.Value(QStringLiteral("ETag"));
    if (const QByteArray md5 = PlainMd5Of(etag); !md5.isEmpty())
        return TObjectCheck{TObjectCheck::TKind::Md5, {}, QByteArray::fromHex(md5), {}, 0};
    // An ETag that is neither plain nor multipart leaves nothing to check.
    if (MultipartPartsOf(etag) == 0)
        return {};
    bool ok = false;
    const qint64 size = properties.Value(QStringLiteral("Content-Length")).toLongLong(&ok);
    // The first part is asked for only when the object's Content-Length is a number; a refused
    // query or a failing PartCheck gives SizeAndEtag.
    const std::optional<TS3NameValueList> first = ok ? firstPart() : std::nullopt;
    return first ? PartCheck(etag, size, *first).value_or(TObjectCheck{}) : TObjectCheck{};
}
