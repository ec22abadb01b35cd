/*
 * Maps each S3 checksum algorithm to its log name, its header, the byte count of its value and a
 * running state. A TChecksum holds either a TCrc (the three CRCs) or a TDigest (SHA-1, SHA-256),
 * chosen once in the constructor. Add, Result and Reset dispatch to whichever it holds through
 * std::visit, so both kinds must offer those three members with matching signatures.
 */
#include "restore/Checksum.h"

namespace {

// Sha256 breaks out to the return after the switch, so a value outside the enum also gets SHA-256;
// ChecksumName and ChecksumSize follow the same pattern and give "SHA256" and 32.
std::variant<TCrc, TDigest> StateOf(TChecksumAlgorithm algorithm) {
    switch (algorithm) {
    case TChecksumAlgorithm::Crc32:
        return TCrc(TCrc::TKind::Crc32);
    case TChecksumAlgorithm::Crc32c:
        return TCrc(TCrc::TKind::Crc32c);
    case TChecksumAlgorithm::Crc64Nvme:
        return TCrc(TCrc::TKind::Crc64Nvme);
    case TChecksumAlgorithm::Sha1:
        return TDigest(TDigest::TAlgorithm::Sha1);
    case TChecksumAlgorithm::Sha256:
        break;
    }
    return TDigest(TDigest::TAlgorithm::Sha256);
}

} // namespace

QString ChecksumName(TChecksumAlgorithm algorithm) {
    switch (algorithm) {
    case TChecksumAlgorithm::Crc32:
        return QStringLiteral("CRC32");
    case TChecksumAlgorithm::Crc32c:
        return QStringLiteral("CRC32C");
    case TChecksumAlgorithm::Crc64Nvme:
        return QStringLiteral("CRC64NVME");
    case TChecksumAlgorithm::Sha1:
        return QStringLiteral("SHA1");
    case TChecksumAlgorithm::Sha256:
        break;
    }
    return QStringLiteral("SHA256");
}

QString ChecksumHeader(TChecksumAlgorithm algorithm) {
    // Lowering the log name gives the header: Crc32c's "CRC32C" becomes "x-amz-checksum-crc32c".
    return QStringLiteral("x-amz-checksum-") + ChecksumName(algorithm).toLower();
}

int ChecksumSize(TChecksumAlgorithm algorithm) {
    switch (algorithm) {
    case TChecksumAlgorithm::Crc32:
    case TChecksumAlgorithm::Crc32c:
        return 4;
    case TChecksumAlgorithm::Crc64Nvme:
        return 8;
    case TChecksumAlgorithm::Sha1:
        return 20;
    case TChecksumAlgorithm::Sha256:
        break;
    }
    return 32;
}

TChecksum::TChecksum(TChecksumAlgorithm algorithm)
    : FState(StateOf(algorithm)) {}

void TChecksum::Add(QByteArrayView data) {
    std::visit([&](auto& state) { state.Add(data); }, FState);
}

QByteArray TChecksum::Result() const {
    return std::visit([](const auto& state) { return state.Result(); }, FState);
}

void TChecksum::Reset() {
    std::visit([](auto& state) { state.Reset(); }, FState);
}
