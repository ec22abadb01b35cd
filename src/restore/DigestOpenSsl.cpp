/*
 * Implements TDigest over OpenSSL's EVP interface. TImpl owns a context, which TContextFree frees,
 * together with the method chosen for the algorithm. The constructor and Reset initialize the
 * context and Add updates it, while Result finishes a copy, so the running state survives and more
 * data can follow. A failure to allocate, initialize or finish throws TError.
 */
#include "restore/Digest.h"

#include "core/Error.h"

#include <openssl/evp.h>

namespace {

struct TContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using TContext = std::unique_ptr<EVP_MD_CTX, TContextFree>;

const EVP_MD* MethodOf(TDigest::TAlgorithm algorithm) {
    switch (algorithm) {
    case TDigest::TAlgorithm::Md5:
        return EVP_md5();
    case TDigest::TAlgorithm::Sha1:
        return EVP_sha1();
    case TDigest::TAlgorithm::Sha256:
        return EVP_sha256();
    }
    return nullptr;
}

TContext NewContext() {
    TContext context(EVP_MD_CTX_new());
    if (!context)
        throw TError(QStringLiteral("Cannot start a hash: out of memory"));
    return context;
}

} // namespace

class TDigest::TImpl {
  public:
    explicit TImpl(const EVP_MD* method)
        : Method(method)
        , Context(NewContext()) {
        // Initializing here means a new TDigest can take data without a call to Reset.
        Reset();
    }

    void Reset() {
        if (EVP_DigestInit_ex(Context.get(), Method, nullptr) != 1)
            throw TError(QStringLiteral("Cannot start a hash"));
    }

    const EVP_MD* Method;
    TContext Context;
};

TDigest::TDigest(TAlgorithm algorithm)
    : FImpl(std::make_unique<TImpl>(MethodOf(algorithm))) {}

TDigest::~TDigest() = default;
TDigest::TDigest(TDigest&& other) noexcept = default;
TDigest& TDigest::operator=(TDigest&& other) noexcept = default;

void TDigest::Add(QByteArrayView data) {
    // Empty views are skipped, so a null data pointer never reaches EVP_DigestUpdate.
    if (!data.isEmpty())
        EVP_DigestUpdate(FImpl->Context.get(), data.data(), size_t(data.size()));
}

QByteArray TDigest::Result() const {
    // Finished on a copy, so that this one can take more.
    const TContext copy = NewContext();
    // The buffer fits the largest digest, and length tells the actual size: 16 bytes for MD5, 20
    // for SHA-1 and 32 for SHA-256.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_MD_CTX_copy_ex(copy.get(), FImpl->Context.get()) != 1 ||
        EVP_DigestFinal_ex(copy.get(), digest, &length) != 1)
        throw TError(QStringLiteral("Cannot finish a hash"));
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

void TDigest::Reset() {
    FImpl->Reset();
}

QByteArray TDigest::Of(TAlgorithm algorithm, QByteArrayView data) {
    TDigest digest(algorithm);
    digest.Add(data);
    return digest.Result();
}
