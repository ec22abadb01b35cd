#pragma once

#include "restore/Crc.h"
#include "restore/Digest.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <variant>

// The whole-object checksums S3 can keep for an object, each answered in a header of its own
// ("x-amz-checksum-crc32c": base64 of the value's bytes, most significant first).
enum class TChecksumAlgorithm { Crc32, Crc32c, Crc64Nvme, Sha1, Sha256 };

inline constexpr TChecksumAlgorithm ChecksumAlgorithms[] = {
    TChecksumAlgorithm::Crc32, TChecksumAlgorithm::Crc32c, TChecksumAlgorithm::Crc64Nvme,
    TChecksumAlgorithm::Sha1, TChecksumAlgorithm::Sha256};

// The name S3 gives it, for the log: "CRC32C", "SHA256".
QString ChecksumName(TChecksumAlgorithm algorithm);
// The header that carries it: "x-amz-checksum-crc32c".
QString ChecksumHeader(TChecksumAlgorithm algorithm);
// The number of bytes of its value.
int ChecksumSize(TChecksumAlgorithm algorithm);

// One checksum fed piece by piece.
class TChecksum {
  public:
    explicit TChecksum(TChecksumAlgorithm algorithm);

    void Add(QByteArrayView data);
    // The value's bytes, as S3 gives them before base64.
    QByteArray Result() const;
    void Reset();

  private:
    std::variant<TCrc, TDigest> FState;
};
