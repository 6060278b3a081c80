#include "grid/GridView.h"

#include <QPainter>
#include <QStyleOptionHeader>

namespace vostrel::grid {

GridHeader::GridHeader(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent) {
    // A row or column may be 0 or 1 pixel: the style's minimum must not round it up.
    setMinimumSectionSize(0);
    setSectionsClickable(false);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Interactive);
}

void GridHeader::setThickness(int pixels) {
    thickness_ = pixels;
    if (orientation() == Qt::Horizontal)
        setFixedHeight(pixels);
    else
        setFixedWidth(pixels);
}

QSize GridHeader::sizeHint() const {
    return {thickness_, thickness_};
}

void GridHeader::mousePressEvent(QMouseEvent* event) {
    emit headingPressed();
    // A press on a section's edge still starts resizing it.
    QHeaderView::mousePressEvent(event);
}

CornerCell::CornerCell(QWidget* parent) : QWidget(parent) {}

void CornerCell::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    update();
}

void CornerCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionHeader option;
    option.initFrom(this);
    option.rect = rect();
    option.text = text_;
    option.textAlignment = Qt::AlignCenter;
    option.position = QStyleOptionHeader::OnlyOneSection;
    option.orientation = Qt::Horizontal;
    style()->drawControl(QStyle::CE_Header, &option, &painter, this);
}

void CornerCell::mousePressEvent(QMouseEvent* event) {
    emit headingPressed();
    QWidget::mousePressEvent(event);
}

GridView::GridView(QWidget* parent)
    : QTableView(parent), columnHeader_(new GridHeader(Qt::Horizontal, this)),
      rowHeader_(new GridHeader(Qt::Vertical, this)), corner_(new CornerCell(this)) {
    setHorizontalHeader(columnHeader_);
    setVerticalHeader(rowHeader_);
    // The corner button would select every cell; the corner cell covers it.
    setCornerButtonEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
}

void GridView::updateGeometries() {
    QTableView::updateGeometries();
    corner_->setGeometry(rowHeader_->x(), columnHeader_->y(), rowHeader_->width(),
                         columnHeader_->height());
    corner_->raise();
}

void GridView::focusInEvent(QFocusEvent* event) {
    // QAbstractItemView::focusInEvent puts the current index on the first cell
    // when the view gains focus without one; the grid's cursor moves only by a
    // click, a key or the program, so that step is left out.
    QAbstractScrollArea::focusInEvent(event);
    const QModelIndex current = currentIndex();
    setAttribute(Qt::WA_InputMethodEnabled,
                 current.isValid() && (current.flags() & Qt::ItemIsEditable));
    viewport()->update();
}

void GridView::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void GridView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (!hasFocus())
        return;
    // The style draws no focus sign on an item view here, and the cursor may be
    // off screen or cleared: the frame shows where the keys go.
    QPainter painter(viewport());
    const QRect area = viewport()->rect();
    const QColor colour = palette().color(QPalette::Active, QPalette::Highlight);
    const int w = kFocusFrameWidth;
    painter.fillRect(QRect(area.left(), area.top(), area.width(), w), colour);
    painter.fillRect(QRect(area.left(), area.bottom() - w + 1, area.width(), w), colour);
    painter.fillRect(QRect(area.left(), area.top(), w, area.height()), colour);
    painter.fillRect(QRect(area.right() - w + 1, area.top(), w, area.height()), colour);
}

void GridView::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    // Scrolling moves the painted pixels, the frame with them: paint it afresh.
    if (hasFocus())
        viewport()->update();
}

} // namespace vostrel::grid
