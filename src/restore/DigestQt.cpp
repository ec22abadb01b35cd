/*
 * Implements TDigest with QtCore's QCryptographicHash: TImpl only holds the hash object, and Add,
 * Result and Reset forward to it.
 */
#include "restore/Digest.h"

#include <QCryptographicHash>

namespace {

QCryptographicHash::Algorithm QtAlgorithmOf(TDigest::TAlgorithm algorithm) {
    switch (algorithm) {
    case TDigest::TAlgorithm::Md5:
        return QCryptographicHash::Md5;
    case TDigest::TAlgorithm::Sha1:
        return QCryptographicHash::Sha1;
    case TDigest::TAlgorithm::Sha256:
        return QCryptographicHash::Sha256;
    }
    // This is reached only by a value outside the enum, which then hashes as MD5.
    return QCryptographicHash::Md5;
}

} // namespace

class TDigest::TImpl {
  public:
    explicit TImpl(QCryptographicHash::Algorithm algorithm)
        : Hash(algorithm) {}

    QCryptographicHash Hash;
};

TDigest::TDigest(TAlgorithm algorithm)
    : FImpl(std::make_unique<TImpl>(QtAlgorithmOf(algorithm))) {}

TDigest::~TDigest() = default;
TDigest::TDigest(TDigest&& other) noexcept = default;
TDigest& TDigest::operator=(TDigest&& other) noexcept = default;

void TDigest::Add(QByteArrayView data) {
    FImpl->Hash.addData(data);
}

QByteArray TDigest::Result() const {
    return FImpl->Hash.result();
}

void TDigest::Reset() {
    FImpl->Hash.reset();
}

QByteArray TDigest::Of(TAlgorithm algorithm, QByteArrayView data) {
    // A one-shot hash needs no TImpl, so Of uses Qt's static function directly.
    return QCryptographicHash::hash(data, QtAlgorithmOf(algorithm));
}
