/*
 * Hashes a file while it is being written, on a thread of its own. Written merges each written
 * range into FPrefix, the length written from offset 0 without a gap, or into FAhead, the disjoint
 * ranges beyond it. Run hashes from FHashed up to FPrefix through FRead and passes the same bytes
 * to FReader. FMutex guards the state, FChanged wakes the waiters, and FBusy marks a read in
 * flight without the lock; a rewrite or a failed read sets FBroken, and Result then gives nothing.
 */
#include "restore/BackgroundMd5.h"

#include <algorithm>
#include <vector>

TBackgroundMd5::TBackgroundMd5(TReadAt read)
    : FRead(std::move(read))
    , FThread([this](std::stop_token stop) { Run(stop); }) {}

TBackgroundMd5::~TBackgroundMd5() {
    FThread.request_stop();
    FChanged.notify_all();
}

void TBackgroundMd5::Written(qint64 offset, qint64 count) {
    if (count <= 0)
        return;
    const std::lock_guard lock(FMutex);
    const qint64 end = offset + count;
    // A part that overlaps one already written is a second write of the same bytes.
    auto next = FAhead.lower_bound(offset);
    const bool overlapsNext = next != FAhead.end() && next->first < end;
    const bool overlapsPrevious = next != FAhead.begin() && std::prev(next)->second > offset;
    // A write below FPrefix or into a stored range cannot be hashed a second time, so the hash is
    // marked broken instead.
    if (offset < FPrefix || overlapsNext || overlapsPrevious) {
        FBroken = true;
        FChanged.notify_all();
        return;
    }
    // Ranges that meet are kept as one, so that the list stays as short as the gaps are few.
    qint64 last = end;
    if (next != FAhead.end() && next->first == end) {
        last = next->second;
        next = FAhead.erase(next);
    }
    if (next != FAhead.begin() && std::prev(next)->second == offset)
        std::prev(next)->second = last;
    else
        FAhead.emplace(offset, last);
    // With FPrefix 0, writing 100..150 stores {100:150}; writing 0..100 then meets it and becomes
    // {0:150}, and this loop moves FPrefix to 150.
    while (!FAhead.empty() && FAhead.begin()->first == FPrefix) {
        FPrefix = FAhead.begin()->second;
        FAhead.erase(FAhead.begin());
    }
    FChanged.notify_all();
}

void TBackgroundMd5::Cut(qint64 size, const std::function<void()>& cutFile) {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return !FBusy; });
    // cutFile runs under the lock with no read in flight, so Run never reads across the
    // truncation.
    cutFile();
    if (size == 0) {
        FAhead.clear();
        FPrefix = 0;
        FHashed = 0;
        FBroken = false;
        FDigests.Reset();
        return;
    }
    // Bytes past the new size have already gone into the digest, so it can no longer match the
    // file.
    if (size < FHashed)
        FBroken = true;
    FPrefix = std::min(FPrefix, size);
    FAhead.erase(FAhead.lower_bound(size), FAhead.end());
    if (!FAhead.empty() && FAhead.rbegin()->second > size)
        FAhead.rbegin()->second = size;
}

std::optional<TDigestValues> TBackgroundMd5::Result(qint64 size) {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return Idle(); });
    if (FBroken || !FHashing || FHashed != size)
        return std::nullopt;
    return FDigests.Values();
}

void TBackgroundMd5::SetPlan(const TDigestPlan& plan) {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return !FBusy; });
    FDigests = TContentDigests(plan);
    FHashing = plan.Any();
    FChanged.notify_all();
}

void TBackgroundMd5::SetReader(TReader reader) {
    const std::lock_guard lock(FMutex);
    FReader = std::move(reader);
    FChanged.notify_all();
}

TByteExtents TBackgroundMd5::Extents() {
    const std::lock_guard lock(FMutex);
    TByteExtents extents;
    if (FPrefix > 0)
        extents.emplace_back(0, FPrefix);
    extents.insert(extents.end(), FAhead.begin(), FAhead.end());
    return extents;
}

void TBackgroundMd5::Run(std::stop_token stop) {
    std::vector<char> buffer(ReadSize);
    std::unique_lock lock(FMutex);
    for (;;) {
        FChanged.wait(lock, stop, [this] { return Reading() && !FBroken && FHashed < FPrefix; });
        if (stop.stop_requested())
            return;
        const qint64 offset = FHashed;
        const qint64 count = std::min(FPrefix - FHashed, ReadSize);
        FBusy = true;
        // The lock is released for the read so that Written is not held up; FBusy keeps Cut and
        // SetPlan waiting meanwhile.
        lock.unlock();
        qint64 done = 0;
        while (done < count) {
            const qint64 read = FRead(offset + done, buffer.data() + done, count - done);
            if (read <= 0)
                break;
            done += read;
        }
        if (done == count) {
            const QByteArrayView bytes(buffer.data(), count);
            if (FHashing)
                FDigests.Add(bytes);
            if (FReader)
                FReader(offset, bytes, stop);
        }
        lock.lock();
        FBusy = false;
        // A short or failed read leaves FHashed where it was and breaks the hash, since later
        // bytes cannot be added out of order.
        if (done == count)
            FHashed += count;
        else
            FBroken = true;
        FChanged.notify_all();
    }
}
