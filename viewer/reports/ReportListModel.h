#pragma once

#include "core/reports/ReportCells.h"

#include <QAbstractTableModel>
#include <QString>

#include <optional>
#include <string_view>

// Answers the cells of the report lists; the viewer implements it. Tile
// index -1 (a list not yet given to a tile) is never asked.
class ReportCellSource {
  public:
    virtual ~ReportCellSource() = default;
    virtual ReportCell reportCell(int tileIndex, int row, int column) const = 0;
};

// Texts arrive as bytes: UTF-8 when they are valid UTF-8, otherwise taken as Latin-1.
QString reportText(std::string_view bytes);

// A QColor-free conversion of a 0x00BBGGRR colour into Qt's 0xAARRGGBB.
constexpr unsigned int reportRgb(ColorRef color) {
    return 0xff000000u | (color & 0xffu) << 16 | (color & 0xff00u) | (color >> 16 & 0xffu);
}

// A virtual report list: it holds no rows. Its item count is set from outside
// and every cell is asked from the cell source whenever the view draws it.
class ReportListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int kColumnCount = 4;

    explicit ReportListModel(QObject* parent = nullptr);

    void setCellSource(const ReportCellSource* source) { source_ = source; }
    // The grid position the list belongs to; -1 answers nothing.
    void setTileIndex(int tileIndex);
    int tileIndex() const { return tileIndex_; }

    // The day the Time column counts as today; the local date unless set.
    void setToday(const CalendarDay& day) { today_ = day; }

    // Rows beyond the old count are inserted and rows beyond the new count
    // removed at the end; every remaining row is asked again, since rows may
    // have been replaced in place.
    void setItemCount(int count);
    int itemCount() const { return count_; }
    // Asks the cells of rows first..last again.
    void redrawRows(int first, int last);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    ReportCell ask(const QModelIndex& index) const;
    CalendarDay today() const;

    const ReportCellSource* source_ = nullptr;
    int tileIndex_ = -1;
    int count_ = 0;
    std::optional<CalendarDay> today_;
};
