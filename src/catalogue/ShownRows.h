#pragma once

#include <QtGlobal>

#include <vector>

// The rows a table shows, each the index of its record, in order: every record, which takes no memory
// (a list of them all would cost 4 bytes a record), or the records a filter passed.
class TShownRows {
  public:
    void ShowAll(qsizetype count);
    void ShowOnly(std::vector<int> records);

    qsizetype Count() const { return FAll >= 0 ? FAll : qsizetype(FRecords.size()); }
    // The record at row, which must be below Count().
    qsizetype RecordAt(qsizetype row) const { return FAll >= 0 ? row : FRecords[size_t(row)]; }
    // Throws std::out_of_range for a row that is not shown.
    qsizetype CheckedRecordAt(qsizetype row) const;
    // Shows the record just appended to the records, as the last row.
    void AppendRecord(qsizetype record);
    // The row's record was erased from the records: the row goes and the records after it move up.
    void EraseRow(qsizetype row);

  private:
    qsizetype FAll = 0;        // the number of records when all are shown, -1 when FRecords says
    std::vector<int> FRecords; // the records shown, when not all are
};
