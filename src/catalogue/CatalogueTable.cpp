/*
 * Presents the catalogue's records to a Qt view as a three-column table model. Rows are the shown
 * records held in FShown, which Refilter rebuilds either from MatchingRecords for the pattern in
 * force or as every record; FCurrentRow indexes these rows. Each change is announced through the
 * model's begin and end calls unless SuspendView's counter is nonzero, in which case the outermost
 * ResumeView's reset informs the view once. CurrentRecordMoved is held back in the same way.
 */
#include "catalogue/CatalogueTable.h"

#include "catalogue/CatalogueMatch.h"
#include "catalogue/FilterExpression.h"

#include <QLocale>

#include <algorithm>

namespace {

// The user's long time format without its time-zone name: the catalogue's times carry a fixed
// offset that the zone name would misstate.
QString LongTimeFormatWithoutZone(const QLocale& locale) {
    // Copies the format, skipping each run of unquoted 't' letters. Quoted text and the quote
    // marks themselves are kept, and simplified() removes the blank the skip leaves behind:
    // "h:mm:ss AP t" becomes "h:mm:ss AP".
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c != u't') {
            result.append(c);
            continue;
        }
        // Skips the rest of a run such as "tttt" as a whole.
        while (i + 1 < format.size() && format[i + 1] == u't')
            ++i;
    }
    return result.simplified();
}

// The pattern of a filter expression; none for a blank expression, which lets every record through.
std::optional<TLikePattern> ParseFilter(const QString& expression) {
    if (expression.trimmed().isEmpty())
        return std::nullopt;
    return ParseFilterExpression(expression);
}

QString SizeText(qint64 size) {
    return QString::number(size);
}

} // namespace

TCatalogueTable::TCatalogueTable(QObject* parent)
    : QAbstractTableModel(parent) {}

int TCatalogueTable::rowCount(const QModelIndex& parent) const {
    // A flat table: only the root has rows and columns.
    return parent.isValid() ? 0 : static_cast<int>(FShown.Count());
}

int TCatalogueTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TCatalogueTable::data(const QModelIndex& index, int role) const {
    // A row beyond the shown ones yields no data.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const qsizetype record = FShown.RecordAt(index.row());
    if (role == Qt::TextAlignmentRole) {
        const Qt::Alignment horizontal = index.column() == SizeMbColumn ? Qt::AlignRight : Qt::AlignLeft;
        return QVariant::fromValue(horizontal | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case NameColumn:
        return QString::fromUtf8(FRecords.Name(record));
    case SizeMbColumn:
        return SizeText(FRecords.Size_mb(record));
    case LastModifiedColumn:
        // Shows the structured time, not the stored LastModified text.
        return DateTimeText(FRecords.Time(record).ToDateTime());
    default:
        return {};
    }
}

QVariant TCatalogueTable::headerData(int section, Qt::Orientation orientation, int role) const {
    // The rows' header is a narrow record indicator without numbers.
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return QString();
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return QStringLiteral("Name");
    case SizeMbColumn:
        return QStringLiteral("Size MB");
    case LastModifiedColumn:
        return QStringLiteral("LastModified (real time)");
    default:
        return {};
    }
}

Qt::ItemFlags TCatalogueTable::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QString TCatalogueTable::DateTimeText(const QDateTime& time) {
    const QLocale locale = QLocale::system();
    const QString date = locale.toString(time.date(), QLocale::ShortFormat);
    // A time of exactly midnight shows the date alone.
    if (time.time() == QTime(0, 0))
        return date;
    return date + u' ' + locale.toString(time.time(), LongTimeFormatWithoutZone(locale));
}

void TCatalogueTable::Empty() {
    if (FSuspensions == 0)
        beginResetModel();
    FRecords.Clear();
    // Refilter runs after Clear, so FShown holds no rows by the time the reset ends.
    Refilter();
    FCurrentRow = -1;
    if (FSuspensions == 0)
        endResetModel();
    NotifyCurrent();
}

void TCatalogueTable::TakeRecords(TCatalogueRecords records) {
    FRecords = std::move(records);
    ShowFiltered();
}

void TCatalogueTable::Append(const TCatalogueRecord& record) {
    // These arrays must outlive AppendNarrow, because the narrow record holds only views on them.
    const QByteArray name = record.Name.toUtf8();
    const QByteArray lastModified = record.LastModified.toUtf8();
    const QByteArray path = record.Path.toUtf8();
    AppendNarrow({name, lastModified, record.Size, path, record.Size_mb,
                  TRecordTime::FromDateTime(record.LastModified_datatime)});
}

void TCatalogueTable::AppendNarrow(const TNarrowRecord& record) {
    FRecords.Append(record);
    // A record the filter rejects is stored but adds no row.
    if (!IsShown(FRecords.Count() - 1))
        return;
    const int row = static_cast<int>(FShown.Count());
    if (FSuspensions == 0)
        beginInsertRows({}, row, row);
    FShown.AppendRecord(FRecords.Count() - 1);
    // The new row becomes current only when there was none; otherwise the current row stays where
    // it is.
    const bool becomesCurrent = FCurrentRow < 0;
    if (becomesCurrent)
        FCurrentRow = row;
    if (FSuspensions == 0)
        endInsertRows();
    if (becomesCurrent)
        NotifyCurrent();
}

void TCatalogueTable::MoveToFirst() {
    FCurrentRow = FShown.Count() == 0 ? -1 : 0;
    NotifyCurrent();
}

bool TCatalogueTable::HasNoCurrentRecord() const {
    return FCurrentRow < 0;
}

void TCatalogueTable::SetCurrentRow(int row) {
    // A row outside the shown range leaves the current row unchanged.
    if (row >= 0 && row < rowCount())
        FCurrentRow = row;
}

qsizetype TCatalogueTable::Current() const {
    return FCurrentRow < 0 ? -1 : FShown.RecordAt(FCurrentRow);
}

QString TCatalogueTable::FieldAsText(TCatalogueField field) const {
    const qsizetype record = Current();
    if (record < 0)
        return {};
    switch (field) {
    case TCatalogueField::Name:
        return QString::fromUtf8(FRecords.Name(record));
    case TCatalogueField::LastModified:
        return QString::fromUtf8(FRecords.LastModified(record));
    case TCatalogueField::Size:
        return SizeText(FRecords.Size(record));
    case TCatalogueField::Path:
        return QString::fromUtf8(FRecords.Path(record));
    case TCatalogueField::Size_mb:
        return SizeText(FRecords.Size_mb(record));
    case TCatalogueField::LastModified_datatime:
        return DateTimeText(FRecords.Time(record).ToDateTime());
    }
    return {};
}

void TCatalogueTable::RemoveCurrentRecord() {
    if (FCurrentRow < 0)
        return;
    const int row = FCurrentRow;
    if (FSuspensions == 0)
        beginRemoveRows({}, row, row);
    // The record is erased from the store first, then its row from FShown, both looked up through
    // the same row.
    FRecords.Erase(FShown.RecordAt(row));
    FShown.EraseRow(row);
    // With five rows, removing row 2 keeps row 2 current, which now holds the next record;
    // removing row 4 makes row 3 current; removing the only row gives -1.
    FCurrentRow = std::min(row, rowCount() - 1);
    if (FSuspensions == 0)
        endRemoveRows();
    NotifyCurrent();
}

TCatalogueRecord TCatalogueTable::RecordAt(int row) const {
    const qsizetype record = FShown.CheckedRecordAt(row);
    return {QString::fromUtf8(FRecords.Name(record)),
            QString::fromUtf8(FRecords.LastModified(record)),
            FRecords.Size(record),
            QString::fromUtf8(FRecords.Path(record)),
            FRecords.Size_mb(record),
            FRecords.Time(record).ToDateTime()};
}

void TCatalogueTable::SuspendView() {
    // Only the first suspension begins a reset; nested ones just add to the count.
    if (FSuspensions++ == 0)
        beginResetModel();
}

void TCatalogueTable::ResumeView() {
    // Inner resumes only lower the count; the outermost one ends the reset.
    if (--FSuspensions > 0)
        return;
    endResetModel();
    // A reset clears the view's selection: tell it which row is current.
    emit CurrentRecordMoved(FCurrentRow);
}

void TCatalogueTable::SetFilterExpression(const QString& expression) {
    // While filtering is off, the expression is only stored; SetFiltered parses it when filtering
    // is switched on.
    if (!FFiltered) {
        FFilterExpression = expression;
        return;
    }
    // Parsing happens before anything is assigned, so a parse error thrown here leaves the
    // expression, the pattern and the rows as they were.
    std::optional<TLikePattern> pattern = ParseFilter(expression);
    FFilterExpression = expression;
    FPattern = std::move(pattern);
    ShowFiltered();
}

void TCatalogueTable::SetFiltered(bool filtered) {
    if (filtered && !FFiltered) {
        // If ParseFilter throws, FFiltered is still false, so filtering stays off.
        FPattern = ParseFilter(FFilterExpression);
        FFiltered = true;
        ShowFiltered();
    } else if (!filtered && FFiltered) {
        FFiltered = false;
        FPattern.reset();
        ShowFiltered();
    } else {
        // Called with the state already in force, it only moves to the first row.
        MoveToFirst();
    }
}

bool TCatalogueTable::IsShown(qsizetype index) const {
    // A record is shown when filtering is off, when the expression is blank, or when the pattern
    // matches its lower-case name.
    return !FFiltered || !FPattern || FPattern->Matches(FRecords.LowerName(index));
}

void TCatalogueTable::ShowFiltered() {
    if (FSuspensions == 0)
        beginResetModel();
    Refilter();
    // The first shown row becomes current, or -1 when none is shown.
    FCurrentRow = FShown.Count() == 0 ? -1 : 0;
    if (FSuspensions == 0)
        endResetModel();
    NotifyCurrent();
}

void TCatalogueTable::Refilter() {
    // The matching search runs only when there is a pattern; otherwise FShown lists every record.
    if (FFiltered && FPattern)
        FShown.ShowOnly(MatchingRecords(FRecords, *FPattern));
    else
        FShown.ShowAll(FRecords.Count());
}

void TCatalogueTable::NotifyCurrent() {
    // While the view is suspended the signal is dropped, and ResumeView sends the current row
    // instead.
    if (FSuspensions == 0)
        emit CurrentRecordMoved(FCurrentRow);
}
