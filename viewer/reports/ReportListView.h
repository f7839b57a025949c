#pragma once

#include "viewer/reports/ReportListModel.h"

#include <QColor>
#include <QPalette>
#include <QTableView>

// The report list of one tile: four left-aligned columns, grid lines, one
// row selected at a time over the full width. It owns its (data-less) model.
// Its columns are fitted to its width (never a horizontal scroll bar): Result
// whole, then Time, and Event_ID and Name share the rest, cut with an ellipsis.
class ReportListView : public QTableView {
    Q_OBJECT
  public:
    explicit ReportListView(QWidget* parent = nullptr);

    ReportListModel& listModel() const { return *model_; }
    int tileIndex() const { return model_->tileIndex(); }

    // Sets the item count, brings the last item into view and redraws the
    // rows on the page, as the viewer does after every change of a list.
    void applyItemCount(int count);

    // Colours of a selected row: highlight while the list has the keyboard
    // focus, button face while it has not.
    struct SelectionColors {
        QColor text;
        QColor back;
    };
    static SelectionColors selectionColors(const QPalette& palette, bool hasFocus);

    // Fits the columns to the list's width for the texts it now shows.
    void fitColumns();

  signals:
    // A left click anywhere in the list's rows area, item or not.
    void listClicked(int tileIndex);

  protected:
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    ReportColumnWidths neededWidths() const;
    int textWidth(const QString& text, bool bold) const;
    // Fits the columns again when what they need has changed since the last
    // fit, so that a width the user dragged stays until then.
    void refitIfNeedsChanged();

    ReportListModel* model_;
    ReportColumnWidths fittedNeeds_;
    int fittedWidth_ = -1;
};
