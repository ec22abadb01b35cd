#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

// A hash fed piece by piece. OpenSSL's on Linux, where it is faster (tools/bench/crypto); QtCore's on
// Windows, whose build has no OpenSSL.
class TDigest {
  public:
    enum class TAlgorithm { Md5, Sha1, Sha256 };

    explicit TDigest(TAlgorithm algorithm);
    ~TDigest();
    TDigest(TDigest&& other) noexcept;
    TDigest& operator=(TDigest&& other) noexcept;

    void Add(QByteArrayView data);
    // The raw hash of what was added since the start or the last Reset.
    QByteArray Result() const;
    void Reset();

    // The raw hash of data.
    static QByteArray Of(TAlgorithm algorithm, QByteArrayView data);

  private:
    class TImpl;
    std::unique_ptr<TImpl> FImpl;
};
