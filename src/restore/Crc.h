#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

// The cyclic redundancy checks S3 keeps for an object, fed piece by piece: CRC-32 (zlib's, as in gzip),
// CRC-32C (Castagnoli) and CRC-64/NVME. All three are reflected, start from all ones and give their
// register inverted.
class TCrc {
  public:
    enum class TKind { Crc32, Crc32c, Crc64Nvme };

    explicit TCrc(TKind kind)
        : FKind(kind) {}

    void Add(QByteArrayView data);
    // The value's bytes, most significant first, as S3 gives them (before base64).
    QByteArray Result() const;
    void Reset() { FRegister = ~std::uint64_t(0); }

  private:
    TKind FKind;
    std::uint64_t FRegister = ~std::uint64_t(0); // the running register, not yet inverted
};
