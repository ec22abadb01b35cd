/*
 * Finds the indices of the records whose lower-case name the pattern matches, in ascending order.
 * A small catalogue, or a machine that reports fewer than two hardware threads, is matched on the
 * calling thread. A larger one is split in half: a second thread matches the upper half while the
 * caller matches the lower half, and the upper results are appended after the lower ones.
 */
#include "catalogue/CatalogueMatch.h"

#include <thread>

namespace {

// Below this many records a second thread costs more than it saves.
constexpr qsizetype ParallelRecords = 16384;

void Match(const TCatalogueRecords& records, const TLikePattern& pattern, qsizetype first, qsizetype end,
           std::vector<int>& found) {
    pattern.MatchEach(
        first, end, [&records](qsizetype i) { return records.LowerName(i); },
        [&found](qsizetype i) { found.push_back(int(i)); });
}

} // namespace

std::vector<int> MatchingRecords(const TCatalogueRecords& records, const TLikePattern& pattern) {
    const qsizetype count = records.Count();
    std::vector<int> found;
    if (count < ParallelRecords || std::thread::hardware_concurrency() < 2) {
        Match(records, pattern, 0, count, found);
        found.shrink_to_fit();
        return found;
    }
    const qsizetype half = count / 2;
    std::vector<int> upper;
    {
        // Both halves only read the records and the pattern.
        const std::jthread second([&] { Match(records, pattern, half, count, upper); });
        Match(records, pattern, 0, half, found);
    }
    // The jthread has gone out of scope and so has joined, which means upper is complete before it
    // is read here.
    found.reserve(found.size() + upper.size());
    found.insert(found.end(), upper.begin(), upper.end());
    found.shrink_to_fit();
    return found;
}
