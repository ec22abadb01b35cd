/*
 * Wraps the signed S3 calls of one service object behind a pimpl. TImpl holds a copy of the
 * connection data, its signer, the transport limits and the clock. Its Send signs each request
 * with the clock's current time, sends it through SendRequest and records the status code.
 * GetListingPage resets LastErrorDocument before each listing, so it reflects only the latest one,
 * and other calls leave it as it was. RangeRequest only signs; sending its request is left to the
 * caller.
 */
#include "storage/S3StorageService.h"

#include "config/BuildSettings.h"
#include "storage/S3Addressing.h"
#include "storage/S3BodySinks.h"
#include "storage/S3HttpTransport.h"
#include "storage/S3ListingReader.h"
#include "storage/S3RequestSigner.h"

class TS3StorageService::TImpl {
  public:
    TImpl(const TS3ConnectionInfo& info, TS3TransportLimits limits)
        : Info(info)
        , Signer(info)
        , Limits(limits)
        , Clock(&QDateTime::currentDateTimeUtc) {}

    // Reads Clock on every call, so each request carries its own date. LastStatusCode changes only
    // when SendRequest returns, so a throw leaves the previous code in place.
    TS3HttpResponse Send(const QByteArray& method, const QString& bucketName, const QString& url,
                         TS3BodySink* body, const TS3NameValueList& extraHeaders = {}) {
        const TS3Request request =
            MakeSignedRequest(Info, Signer, method, bucketName, url, Clock(), extraHeaders);
        const TS3HttpResponse response = SendRequest(request, body, Limits);
        LastStatusCode = response.StatusCode;
        return response;
    }

    const TS3ConnectionInfo Info;
    const TS3RequestSigner Signer;
    const TS3TransportLimits Limits;
    // Not const, unlike the members above, so SetClock can replace it after construction.
    TS3Clock Clock;
    std::optional<TS3ErrorDocument> LastErrorDocument;
    int LastStatusCode = 0;
};

TS3StorageService::TS3StorageService(const TS3ConnectionInfo& info, TS3TransportLimits limits)
    : FImpl(std::make_unique<TImpl>(info, limits)) {}

TS3StorageService::~TS3StorageService() = default;

std::optional<TS3ListingPage> TS3StorageService::GetListingPage(const QString& bucketName,
                                                                const TS3QueryParams& optionalParams) {
    // Reset first, so an exception from Send leaves no error document from an earlier listing
    // behind.
    FImpl->LastErrorDocument.reset();
    TS3ListingSink body;
    FImpl->Send("GET", bucketName, ListingUrl(FImpl->Info, bucketName, optionalParams), &body);
    // The status is not looked at: the answer is judged by its content.
    TS3ListingPageAnswer answer = ReadListingPage(body.TakeBytes());
    // Set from the parsed answer, not from the status code, which is never checked here.
    FImpl->LastErrorDocument = answer.Error;
    return std::move(answer.Page);
}

const std::optional<TS3ErrorDocument>& TS3StorageService::LastErrorDocument() const {
    return FImpl->LastErrorDocument;
}

bool TS3StorageService::GetObjectProperties(const QString& bucketName, const QString& objectName,
                                            TS3NameValueList& properties, TS3NameValueList& metadata,
                                            int partNumber) {
    // Cleared up front, so a false return, whether for empty names or a status other than 200,
    // leaves both lists empty.
    properties.Clear();
    metadata.Clear();
    if (bucketName.isEmpty() || objectName.isEmpty())
        return false;
    QString url = ObjectUrl(FImpl->Info, bucketName, objectName);
    // A partNumber of 0 or below means the whole object; partNumber 3 appends "?partNumber=3" to
    // the object URL.
    if (partNumber > 0)
        url += QStringLiteral("?partNumber=%1").arg(partNumber);
    // Without the checksum mode S3 keeps an object's checksums to itself.
    TS3NameValueList headers;
    headers.Add(QStringLiteral("x-amz-checksum-mode"), QStringLiteral("ENABLED"));
    const TS3HttpResponse response = FImpl->Send("HEAD", bucketName, url, nullptr, headers);
    if (response.StatusCode != 200)
        return false;
    static const QString metadataPrefix = QStringLiteral("x-amz-meta-");
    // Headers with empty values are dropped. "x-amz-meta-owner: a", matched in any case, becomes
    // metadata "owner" = "a"; every other header goes to properties under its full name.
    for (const auto& [name, value] : response.Headers.Entries()) {
        if (value.isEmpty())
            continue;
        if (name.startsWith(metadataPrefix, Qt::CaseInsensitive))
            metadata.Add(name.mid(metadataPrefix.size()), value);
        else
            properties.Add(name, value);
    }
    return true;
}

bool TS3StorageService::GetObject(const QString& bucketName, const QString& objectName,
                                  TS3Stream& objectStream) {
    // An empty bucket name returns false without a request and leaves objectStream untouched.
    if (bucketName.isEmpty())
        return false;
    // The sink remembers where the stream stood when writing began, so both paths below can rewind
    // to that point.
    TS3StreamSink body(objectStream);
    int status = 0;
    try {
        status =
            FImpl->Send("GET", bucketName, ObjectUrl(FImpl->Info, bucketName, objectName), &body).StatusCode;
    } catch (...) {
        // What was written stays; the stream goes back to where the body began, as on success.
        objectStream.SetPosition(body.StartPosition());
        throw;
    }
    // Rewound whatever the status, so the caller reads the body from its start.
    objectStream.SetPosition(body.StartPosition());
    return status == 200;
}

TS3Request TS3StorageService::RangeRequest(const QString& bucketName, const QString& objectName, qint64 first,
                                           qint64 last, const QString& etag) const {
    TS3NameValueList headers;
    // An empty etag adds no If-Match, so the range is served from whatever object is current.
    if (!etag.isEmpty())
        headers.Add(QStringLiteral("if-match"), etag);
    // Both ends are included: first 0 and last 1023 give "bytes=0-1023", which is 1024 bytes.
    headers.Add(QStringLiteral("range"), QStringLiteral("bytes=%1-%2").arg(first).arg(last));
    // Only signed here; sending is left to the caller, so LastStatusCode and LastErrorDocument
    // stay untouched.
    return MakeSignedRequest(FImpl->Info, FImpl->Signer, "GET", bucketName,
                             ObjectUrl(FImpl->Info, bucketName, objectName), FImpl->Clock(), headers);
}

const TS3TransportLimits& TS3StorageService::Limits() const {
    return FImpl->Limits;
}

int TS3StorageService::LastStatusCode() const {
    return FImpl->LastStatusCode;
}

// Takes effect from the next request; a request already signed keeps its date.
void TS3StorageService::SetClock(TS3Clock clock) {
    FImpl->Clock = std::move(clock);
}

std::unique_ptr<TS3StorageService> CreateStorageService(TS3ConnectionInfo& info, const QString& bucketSetting,
                                                        TS3TransportLimits limits) {
    SplitBucketSetting(bucketSetting);
    // Overwrites whatever account name and key info held, before the service takes its own copy of
    // info.
    info.AccountName = QString::fromUtf8(BuildSettings::S3AccessKeyId);
    info.AccountKey = QString::fromUtf8(BuildSettings::S3SecretAccessKey);
    return std::make_unique<TS3StorageService>(info, limits);
}
