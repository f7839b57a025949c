#include "viewer/reports/ReportListView.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPalette>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Draws a selected row in the list's selection colours instead of the cell's own.
class SelectionDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!(option->state & QStyle::State_Selected))
            return;
        const bool focus = option->widget != nullptr && option->widget->hasFocus();
        const auto colors = ReportListView::selectionColors(option->palette, focus);
        option->state &= ~QStyle::State_Selected;
        option->backgroundBrush = colors.back;
        option->palette.setColor(QPalette::Text, colors.text);
    }
};

// The widest Result a live row shows in practice, so that its ever-changing
// figure does not make the columns move.
const char* const kLiveResultSample = "-88.8 (+88.8 LU)";

constexpr int kRowPadding = 4; // pixels of a row beyond its text height, shared above and below

// The list sits on the dark wall: its empty area, header and scroll bars are
// dark too. Rows keep the colours their cells give (the user's OK and error
// colours), which the palette does not touch.
QPalette darkPalette(QPalette palette) {
    const QColor back(12, 24, 40);
    const QColor raised(34, 52, 80);
    const QColor text(230, 234, 244);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, back);
        palette.setColor(group, QPalette::AlternateBase, back);
        palette.setColor(group, QPalette::Window, back);
        palette.setColor(group, QPalette::Button, raised);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::ButtonText, text);
    }
    return palette;
}

} // namespace

ReportListView::ReportListView(QWidget* parent)
    : QTableView(parent), model_(new ReportListModel(this)) {
    setModel(model_);
    setPalette(darkPalette(palette()));
    setAutoFillBackground(true);
    setItemDelegate(new SelectionDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + kRowPadding);
    QHeaderView* header = horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    // A narrow tile may leave a column less than the header's usual minimum.
    header->setMinimumSectionSize(0);
    // The last column fills the rest of the list's width.
    header->setStretchLastSection(true);
    fitColumns();
}

void ReportListView::applyItemCount(int count) {
    model_->setItemCount(count);
    // Lay the new rows out first, or the scroll range would still be the old one.
    executeDelayedItemsLayout();
    if (count > 0)
        scrollTo(model_->index(count - 1, 0), QAbstractItemView::EnsureVisible);
    refitIfNeedsChanged();
    viewport()->update();
}

int ReportListView::textWidth(const QString& text, bool bold) const {
    QFont face = font();
    face.setBold(bold);
    // As an item draws it: the text with the style's margin either side, and the grid line.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return QFontMetrics(face).horizontalAdvance(text) + 2 * margin + (showGrid() ? 1 : 0);
}

ReportColumnWidths ReportListView::neededWidths() const {
    const QHeaderView* header = horizontalHeader();
    const auto need = [&](int column) {
        return std::max(header->sectionSizeHint(column), sizeHintForColumn(column));
    };
    ReportColumnWidths needed;
    needed.time = need(kTimeColumn);
    needed.eventId = need(kEventIdColumn);
    needed.name = need(kNameColumn);
    needed.result =
        std::max(need(kResultColumn), textWidth(QString::fromLatin1(kLiveResultSample), true));
    return needed;
}

void ReportListView::fitColumns() {
    fittedNeeds_ = neededWidths();
    fittedWidth_ = viewport()->width();
    const ReportColumnWidths widths = fitReportColumns(fittedWidth_, fittedNeeds_);
    setColumnWidth(kTimeColumn, widths.time);
    setColumnWidth(kEventIdColumn, widths.eventId);
    setColumnWidth(kNameColumn, widths.name);
    setColumnWidth(kResultColumn, widths.result);
}

void ReportListView::refitIfNeedsChanged() {
    const ReportColumnWidths needed = neededWidths();
    if (fittedWidth_ == viewport()->width() && needed.time == fittedNeeds_.time &&
        needed.eventId == fittedNeeds_.eventId && needed.name == fittedNeeds_.name &&
        needed.result == fittedNeeds_.result)
        return;
    fitColumns();
}

// The viewport narrows when the vertical scroll bar comes, and with the list.
bool ReportListView::viewportEvent(QEvent* event) {
    const bool handled = QTableView::viewportEvent(event);
    if (event->type() == QEvent::Resize)
        fitColumns();
    return handled;
}

ReportListView::SelectionColors ReportListView::selectionColors(const QPalette& palette,
                                                                bool hasFocus) {
    if (hasFocus)
        return {palette.color(QPalette::Active, QPalette::HighlightedText),
                palette.color(QPalette::Active, QPalette::Highlight)};
    return {palette.color(QPalette::Active, QPalette::ButtonText),
            palette.color(QPalette::Active, QPalette::Button)};
}

// A selected row that goes away takes the selection with it; no other row
// is selected in its place.
void ReportListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() >= start && current.row() <= end)
        selectionModel()->clear();
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

void ReportListView::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit listClicked(tileIndex());
}

// The selected row changes colours with the focus.
void ReportListView::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    viewport()->update();
}

void ReportListView::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
}
