/*
 * Stores catalogue records compactly. Each record is a 24-byte entry in fixed-size chunks, and its
 * name, plus any field that cannot be rebuilt from the others, is written into shared 64 KiB byte
 * blocks. Append tests each field: the folder table, the canonical timestamp text, the size
 * divided by a mebibyte, and the size and time packed in 48 bits. For each field that cannot be
 * rebuilt, Append sets a flag bit and writes it after the name. The getters rebuild derived
 * fields, or decode kept ones through ExtrasOf, which reads them in the order Append wrote them.
 */
#include "catalogue/CatalogueRecords.h"

#include "catalogue/CatalogueTimestamp.h"
#include "catalogue/NarrowText.h"

#include <cstring>

namespace {

// Large enough for many records, small enough that the last, partly filled block costs little even in
// a catalogue of a few thousand records.
constexpr qsizetype BlockSize = 64 * 1024;
// The size in MiB is derived by integer division, so 3,500,000 bytes give 3.
constexpr qint64 Mebibyte = 1024 * 1024;
// A folder index must fit the 8-bit Folder field of a stored record, so once 255 folders exist,
// further paths are kept whole.
constexpr std::size_t FolderLimit = 255;

// What a record keeps beside its name, in this order, when it cannot be derived.
enum TKept : quint8 {
    // The bits rise in the same order as the items are written after the name, and Append and
    // ExtrasOf both follow that order.
    LowerKept = 1,
    PathKept = 2,
    TimeTextKept = 4,
    SizeMbKept = 8,
    OffsetKept = 16,
    SizeKept = 32,
    MsecsKept = 64
};

// The size and the time as a record holds them itself, in 48 bits.
constexpr int PackedBits = 48;
// 2^47: a signed time in [-2^47, 2^47) fits 48 bits as two's complement.
constexpr qint64 PackedLimit = qint64(1) << (PackedBits - 1);
// The low 48 bits set, which is also the largest size that can be packed.
constexpr quint64 PackedMask = (quint64(1) << PackedBits) - 1;

bool FitsSize(qint64 size) {
    // A negative size is never packed, so it always goes beside the name.
    return size >= 0 && quint64(size) <= PackedMask;
}

bool FitsMsecs(qint64 msecs) {
    return msecs >= -PackedLimit && msecs < PackedLimit;
}

qint64 UnpackMsecs(quint64 packed) {
    // Sign extension: when bit 47 is set, OR-ing with ~PackedMask fills the top 16 bits with ones,
    // so a stored 0xFFFFFFFFFFFF reads back as -1.
    return packed & (quint64(1) << (PackedBits - 1)) ? qint64(packed | ~PackedMask) : qint64(packed);
}

// memcpy lets a value be written at any byte offset in a block, with no alignment needed.
template <typename T> void Put(char*& at, T value) {
    std::memcpy(at, &value, sizeof value);
    at += sizeof value;
}

// Reads back a value written by Put and moves past it, so calls must come in the order the values
// were written.
template <typename T> T Take(const char*& at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

void PutText(char*& at, QByteArrayView text) {
    // An empty text may have no data at all, and memcpy from a null pointer is undefined even for no bytes.
    if (text.isEmpty())
        return;
    std::memcpy(at, text.data(), size_t(text.size()));
    at += text.size();
}

// The length prefix type must match the one written: quint16 for the lower-case name and the path,
// quint8 for the time text.
template <typename TLength> QByteArrayView TakeText(const char*& at) {
    const auto length = Take<TLength>(at);
    const QByteArrayView text(at, length);
    at += length;
    return text;
}

} // namespace

// An offset time at the catalogue's own offset becomes CatalogueZone, so no seconds need storing.
// Any other spec that is neither UTC nor local time is recorded as a fixed Offset, using its
// offset from UTC at that moment.
TRecordTime TRecordTime::FromDateTime(const QDateTime& time) {
    if (!time.isValid())
        return {};
    const qint64 msecs = time.toMSecsSinceEpoch();
    if (time.timeSpec() == Qt::UTC)
        return {TKind::Utc, msecs, 0};
    if (time.timeSpec() == Qt::LocalTime)
        return {TKind::Local, msecs, 0};
    const int offset = time.offsetFromUtc();
    return offset == CatalogueOffsetSeconds ? InCatalogueZone(msecs)
                                            : TRecordTime{TKind::Offset, msecs, offset};
}

QDateTime TRecordTime::ToDateTime() const {
    switch (Kind) {
    case TKind::Invalid:
        return {};
    case TKind::CatalogueZone:
        return QDateTime::fromMSecsSinceEpoch(Msecs, Qt::OffsetFromUTC, CatalogueOffsetSeconds);
    case TKind::Offset:
        return QDateTime::fromMSecsSinceEpoch(Msecs, Qt::OffsetFromUTC, OffsetSeconds);
    case TKind::Utc:
        return QDateTime::fromMSecsSinceEpoch(Msecs, Qt::UTC);
    case TKind::Local:
        return QDateTime::fromMSecsSinceEpoch(Msecs, Qt::LocalTime);
    }
    // Reached only when Kind holds a value outside the enum.
    return {};
}

// The decoded bytes after a record's name. Items that are not kept keep their defaults, and
// LowerName falls back to the name itself.
struct TCatalogueRecords::TExtras {
    QByteArrayView LowerName;
    QByteArrayView Path;     // when kept
    QByteArrayView TimeText; // when kept
    qint64 SizeMb = 0;
    int OffsetSeconds = 0;
    qint64 Size = 0;  // when kept
    qint64 Msecs = 0; // when kept
};

// Byte widths at which names and time text, and paths, are cut. The assert matches the one-byte
// prefix of the time text and the two-byte prefix of the path.
TCatalogueRecords::TCatalogueRecords(qsizetype textWidth, qsizetype pathWidth)
    : FTextWidth(textWidth)
    , FPathWidth(pathWidth) {
    Q_ASSERT(textWidth <= 255 && pathWidth <= 0xFFFF);
}

TCatalogueRecords::~TCatalogueRecords() = default;

// Sums the length of the name and every kept item first, so that Reserve can place all of the
// record's bytes together in one block. It then writes the name, followed by the kept items in
// flag order.
void TCatalogueRecords::Append(const TNarrowRecord& record) {
    const QByteArrayView name = NarrowPrefix(record.Name, FTextWidth);
    const QByteArrayView path = NarrowPrefix(record.Path, FPathWidth);
    const QByteArrayView timeText = NarrowPrefix(record.LastModified, FTextWidth);
    TStored stored;
    stored.TimeKind = quint8(record.Time.Kind);
    stored.NameLength = quint8(name.size());
    qsizetype length = name.size();
    // A size outside 0 to 2^48-1 adds eight bytes after the name.
    if (FitsSize(record.Size)) {
        stored.Size = quint64(record.Size);
    } else {
        stored.Flags |= SizeKept;
        length += qsizetype(sizeof(qint64));
    }
    if (FitsMsecs(record.Time.Msecs)) {
        // A negative time is cut to its low 48 bits here, and UnpackMsecs restores it.
        stored.Msecs = quint64(record.Time.Msecs) & PackedMask;
    } else {
        stored.Flags |= MsecsKept;
        length += qsizetype(sizeof(qint64));
    }

    QByteArray lowerName;
    // A lower-case copy is stored only when lower-casing actually changes the bytes; otherwise
    // LowerName returns the name.
    if (!IsLowerAscii(name)) {
        lowerName = LowerNarrow(name);
        if (lowerName != name) {
            stored.Flags |= LowerKept;
            length += qsizetype(sizeof(quint16)) + lowerName.size();
        }
    }
    // An index into FFolders when the path is that folder followed by the name; otherwise -1, and
    // the whole path is kept.
    const int folder = FolderOf(path, name);
    if (folder < 0) {
        stored.Flags |= PathKept;
        length += qsizetype(sizeof(quint16)) + path.size();
    } else {
        stored.Folder = quint8(folder);
    }
    // When there is no canonical text, which is always so for an invalid time, the time text is
    // kept whatever it is, even if empty.
    const auto canonical = record.Time.Kind == TRecordTime::TKind::Invalid
                               ? std::nullopt
                               : CanonicalTimestampText(record.Time.Msecs);
    if (!canonical || timeText != QByteArrayView(canonical->data(), qsizetype(canonical->size()))) {
        stored.Flags |= TimeTextKept;
        length += qsizetype(sizeof(quint8)) + timeText.size();
    }
    // For example, Size 3,500,000 with Size_mb 3 is derived and nothing is kept, while Size_mb 4
    // would cost eight bytes.
    if (record.Size_mb != record.Size / Mebibyte) {
        stored.Flags |= SizeMbKept;
        length += qsizetype(sizeof(qint64));
    }
    // Only Offset times carry their own seconds; CatalogueZone uses the fixed catalogue offset.
    if (record.Time.Kind == TRecordTime::TKind::Offset) {
        stored.Flags |= OffsetKept;
        length += qsizetype(sizeof(qint32));
    }

    char* at = Reserve(length, &stored.TextAt);
    PutText(at, name);
    if (stored.Flags & LowerKept) {
        Put(at, quint16(lowerName.size()));
        PutText(at, lowerName);
    }
    if (stored.Flags & PathKept) {
        Put(at, quint16(path.size()));
        PutText(at, path);
    }
    if (stored.Flags & TimeTextKept) {
        Put(at, quint8(timeText.size()));
        PutText(at, timeText);
    }
    if (stored.Flags & SizeMbKept)
        Put(at, qint64(record.Size_mb));
    if (stored.Flags & OffsetKept)
        Put(at, qint32(record.Time.OffsetSeconds));
    if (stored.Flags & SizeKept)
        Put(at, qint64(record.Size));
    if (stored.Flags & MsecsKept)
        Put(at, qint64(record.Time.Msecs));
    // A chunk is allocated each time the count reaches a multiple of ChunkRecords, that is at
    // records 0, 1024, 2048 and so on.
    if (FCount % ChunkRecords == 0)
        FChunks.push_back(std::make_unique<TStored[]>(size_t(ChunkRecords)));
    At(FCount++) = stored;
}

// Shifts every later entry down one place, so each later record's index drops by one, and the cost
// grows with the number of records after index.
void TCatalogueRecords::Erase(qsizetype index) {
    // The record's bytes stay in their block until the records are cleared.
    for (qsizetype i = index; i + 1 < FCount; ++i)
        At(i) = At(i + 1);
    // After the decrement, a count that is a multiple of ChunkRecords means the last chunk is
    // empty: going from 1025 records to 1024 drops the second chunk.
    if (--FCount % ChunkRecords == 0)
        FChunks.pop_back();
}

void TCatalogueRecords::Clear() {
    // Assigning a fresh vector releases the pointer array's capacity too, which clear() would
    // keep.
    FChunks = std::vector<std::unique_ptr<TStored[]>>();
    FCount = 0;
    FBlocks.clear();
    FBlockUsed = 0;
    FFolders.clear();
    FLastFolder = -1;
}

QByteArrayView TCatalogueRecords::Name(qsizetype index) const {
    const TStored& record = At(index);
    return {TextAt(record.TextAt), qsizetype(record.NameLength)};
}

QByteArrayView TCatalogueRecords::LowerName(qsizetype index) const {
    const TStored& record = At(index);
    return record.Flags & LowerKept ? ExtrasOf(record).LowerName : Name(index);
}

QByteArray TCatalogueRecords::LastModified(qsizetype index) const {
    const TStored& record = At(index);
    if (record.Flags & TimeTextKept)
        return ExtrasOf(record).TimeText.toByteArray();
    // The text was left out only when CanonicalTimestampText of these milliseconds produced
    // exactly that text, so it is rebuilt the same way.
    const auto text = CanonicalTimestampText(MsecsOf(record));
    return QByteArray(text->data(), qsizetype(text->size()));
}

QByteArray TCatalogueRecords::Path(qsizetype index) const {
    const TStored& record = At(index);
    if (record.Flags & PathKept)
        return ExtrasOf(record).Path.toByteArray();
    // The derived path is the remembered folder followed by the name, the reverse of how FolderOf
    // split it.
    QByteArray path = FFolders[record.Folder];
    path.append(Name(index));
    return path;
}

qint64 TCatalogueRecords::Size(qsizetype index) const {
    return SizeOf(At(index));
}

qint64 TCatalogueRecords::Size_mb(qsizetype index) const {
    const TStored& record = At(index);
    return record.Flags & SizeMbKept ? ExtrasOf(record).SizeMb : SizeOf(record) / Mebibyte;
}

TRecordTime TCatalogueRecords::Time(qsizetype index) const {
    const TStored& record = At(index);
    // The offset is zero for every kind except Offset, whose seconds were kept.
    const int offset = record.Flags & OffsetKept ? ExtrasOf(record).OffsetSeconds : 0;
    return {TRecordTime::TKind(record.TimeKind), MsecsOf(record), offset};
}

qint64 TCatalogueRecords::SizeOf(const TStored& record) const {
    return record.Flags & SizeKept ? ExtrasOf(record).Size : qint64(record.Size);
}

qint64 TCatalogueRecords::MsecsOf(const TStored& record) const {
    return record.Flags & MsecsKept ? ExtrasOf(record).Msecs : UnpackMsecs(record.Msecs);
}

// Walks past the name and then through every kept item in write order, decoding all of them even
// when the caller needs only one.
TCatalogueRecords::TExtras TCatalogueRecords::ExtrasOf(const TStored& record) const {
    TExtras extras;
    const char* at = TextAt(record.TextAt);
    extras.LowerName = QByteArrayView(at, qsizetype(record.NameLength));
    at += record.NameLength;
    if (record.Flags & LowerKept)
        extras.LowerName = TakeText<quint16>(at);
    if (record.Flags & PathKept)
        extras.Path = TakeText<quint16>(at);
    if (record.Flags & TimeTextKept)
        extras.TimeText = TakeText<quint8>(at);
    if (record.Flags & SizeMbKept)
        extras.SizeMb = Take<qint64>(at);
    if (record.Flags & OffsetKept)
        extras.OffsetSeconds = Take<qint32>(at);
    if (record.Flags & SizeKept)
        extras.Size = Take<qint64>(at);
    if (record.Flags & MsecsKept)
        extras.Msecs = Take<qint64>(at);
    return extras;
}

// A record's bytes never cross blocks; when they do not fit, the rest of the current block is
// abandoned and a new one started. The offset is block index × BlockSize + position, so block 2,
// position 100 gives 131172.
char* TCatalogueRecords::Reserve(qsizetype length, qint64* at) {
    Q_ASSERT(length <= BlockSize);
    if (FBlocks.empty() || FBlockUsed + length > BlockSize) {
        // The bytes are left uninitialised; Append writes every byte it reserves.
        FBlocks.push_back(std::make_unique_for_overwrite<char[]>(BlockSize));
        FBlockUsed = 0;
    }
    *at = qint64(FBlocks.size() - 1) * BlockSize + FBlockUsed;
    char* start = FBlocks.back().get() + FBlockUsed;
    FBlockUsed += length;
    return start;
}

const char* TCatalogueRecords::TextAt(qint64 at) const {
    // Splits the offset from Reserve back into block and position.
    return FBlocks[size_t(at / BlockSize)].get() + at % BlockSize;
}

int TCatalogueRecords::FolderOf(QByteArrayView path, QByteArrayView name) {
    // For example, path "a/b/c.zip" with name "c.zip" gives folder "a/b/"; a path that does not
    // end with the name gives -1.
    if (!path.endsWith(name))
        return -1;
    const QByteArrayView folder = path.first(path.size() - name.size());
    // The folder returned last is checked first, before the linear search through all folders.
    if (FLastFolder >= 0 && FFolders[size_t(FLastFolder)] == folder)
        return FLastFolder;
    for (std::size_t i = 0; i < FFolders.size(); ++i) {
        if (FFolders[i] == folder)
            return FLastFolder = int(i);
    }
    // Once FolderLimit folders exist, no new folder is added and such a record keeps its path.
    if (FFolders.size() >= FolderLimit)
        return -1;
    FFolders.push_back(folder.toByteArray());
    return FLastFolder = int(FFolders.size() - 1);
}
