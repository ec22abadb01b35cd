/*
 * Maps the table's rows to record indices, either as a bare count where row equals record or as an
 * explicit list, and keeps that mapping in step as records are appended or erased.
 */
#include "catalogue/ShownRows.h"

#include <stdexcept>

void TShownRows::ShowAll(qsizetype count) {
    FAll = count;
    FRecords = std::vector<int>();
}

void TShownRows::ShowOnly(std::vector<int> records) {
    FAll = -1;
    FRecords = std::move(records);
}

qsizetype TShownRows::CheckedRecordAt(qsizetype row) const {
    if (row < 0 || row >= Count())
        throw std::out_of_range("no such row");
    return RecordAt(row);
}

void TShownRows::AppendRecord(qsizetype record) {
    if (FAll >= 0) {
        // When all records are shown, row must equal record, so only the next index can be
        // appended.
        Q_ASSERT(record == FAll);
        ++FAll;
        return;
    }
    FRecords.push_back(int(record));
}

void TShownRows::EraseRow(qsizetype row) {
    if (FAll >= 0) {
        --FAll;
        return;
    }
    const int erased = FRecords[size_t(row)];
    FRecords.erase(FRecords.begin() + row);
    // Records after the erased one move up: erasing row 1 from {2,5,7} removes 5 and leaves {2,6}.
    for (int& record : FRecords) {
        if (record > erased)
            --record;
    }
}
