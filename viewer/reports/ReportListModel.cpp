/*
 * Serves report cells on demand: the model stores only a row count, a tile index and an optional
 * today, and each data() call asks the cell source through ask() for that cell's text, colours and
 * weight. setItemCount and setTileIndex announce inserted, removed or changed rows so the view
 * asks again. Text arrives as bytes and is decoded by reportText; Time column text first goes
 * through compactReportTime with today().
 */
#include "viewer/reports/ReportListModel.h"

#include <QBrush>
#include <QColor>
#include <QDate>
#include <QFont>
#include <QStringDecoder>

#include <algorithm>

namespace {

const char* const kHeaders[ReportListModel::kColumnCount] = {"Time", "Event_ID", "Name", "Result"};

constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;

} // namespace

QString reportText(std::string_view bytes) {
    // Being stateless, a multibyte sequence cut off at the end counts as an error, so the whole
    // text falls back to Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError())
        return text;
    // Latin-1 maps every byte to one character, so this fallback cannot fail.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

ReportListModel::ReportListModel(QObject* parent) : QAbstractTableModel(parent) {}

void ReportListModel::setTileIndex(int tileIndex) {
    if (tileIndex == tileIndex_)
        return;
    tileIndex_ = tileIndex;
    // With no rows, last is -1 and redrawRows emits nothing.
    redrawRows(0, count_ - 1);
}

void ReportListModel::setItemCount(int count) {
    // A negative count is taken as zero rows.
    count = std::max(count, 0);
    if (count > count_) {
        // count_ changes between begin and end so the view reads the new rowCount at
        // endInsertRows; e.g. 3 to 5 inserts rows 3..4, then redraws rows 0..2.
        beginInsertRows({}, count_, count - 1);
        const int kept = count_;
        count_ = count;
        endInsertRows();
        redrawRows(0, kept - 1);
    } else if (count < count_) {
        // E.g. 5 to 2 removes rows 2..4, then redraws rows 0..1.
        beginRemoveRows({}, count, count_ - 1);
        count_ = count;
        endRemoveRows();
        redrawRows(0, count_ - 1);
    } else {
        redrawRows(0, count_ - 1);
    }
}

void ReportListModel::redrawRows(int first, int last) {
    first = std::max(first, 0);
    // Clamps to existing rows, so callers may pass a range past either end.
    last = std::min(last, count_ - 1);
    if (first > last)
        return;
    emit dataChanged(index(first, 0), index(last, kColumnCount - 1));
}

int ReportListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count_;
}

int ReportListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

CalendarDay ReportListModel::today() const {
    if (today_)
        return *today_;
    const QDate date = QDate::currentDate();
    return {date.year(), date.month(), date.day()};
}

ReportCell ReportListModel::ask(const QModelIndex& index) const {
    // An unplaced list, no source or a row past the count yields an unanswered cell, which every
    // role shows as empty.
    if (tileIndex_ == -1 || source_ == nullptr || !index.isValid() || index.row() >= count_)
        return {};
    return source_->reportCell(tileIndex_, index.row(), index.column());
}

QVariant ReportListModel::data(const QModelIndex& index, int role) const {
    switch (role) {
    case Qt::DisplayRole: {
        const ReportCell cell = ask(index);
        if (!cell.answered)
            return {};
        if (index.column() == kTimeColumn)
            return reportText(compactReportTime(cell.text, today()));
        return reportText(cell.text);
    }
    case Qt::ForegroundRole: {
        const ReportCell cell = ask(index);
        return cell.answered ? QVariant(QBrush(QColor::fromRgb(reportRgb(cell.textColor))))
                             : QVariant();
    }
    case Qt::BackgroundRole: {
        const ReportCell cell = ask(index);
        return cell.answered ? QVariant(QBrush(QColor::fromRgb(reportRgb(cell.backColor))))
                             : QVariant();
    }
    case Qt::FontRole: {
        // Only the weight is set, so the rest resolves from the list's own font.
        if (!ask(index).bold)
            return {};
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    case Qt::TextAlignmentRole:
        return static_cast<int>(kLeft);
    default:
        return {};
    }
}

QVariant ReportListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only the four column headers have text; the vertical header gets nothing.
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(kHeaders[section]);
    if (role == Qt::TextAlignmentRole)
        return static_cast<int>(kLeft);
    return {};
}

Qt::ItemFlags ReportListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
