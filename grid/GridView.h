#pragma once

#include <QHeaderView>
#include <QTableView>

namespace vostrel::grid {

/// A header of fixed thickness (row 0's height, column 0's width), down to 0
/// pixels. Its size hint is that thickness, so the view's layout never measures
/// section labels.
class GridHeader : public QHeaderView {
    Q_OBJECT
public:
    GridHeader(Qt::Orientation orientation, QWidget* parent);
    int thickness() const { return thickness_; }
    void setThickness(int pixels);
    QSize sizeHint() const override;

signals:
    /// A mouse button went down on a heading cell.
    void headingPressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    int thickness_ = 0;
};

/// The cell (0, 0): painted like a heading, showing its text.
class CornerCell : public QWidget {
    Q_OBJECT
public:
    explicit CornerCell(QWidget* parent);
    void setText(const QString& text);
    const QString& text() const { return text_; }

signals:
    /// A mouse button went down on the cell.
    void headingPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString text_;
};

/// The table view of the grid: headers that show row 0 and column 0, the corner
/// cell over the corner button, and layout work that can be put off to the event
/// loop so that long runs of changes stay cheap.
class GridView : public QTableView {
    Q_OBJECT
public:
    explicit GridView(QWidget* parent);
    /// Width of the frame that shows the grid has the keyboard focus.
    static constexpr int kFocusFrameWidth = 2;
    GridHeader* columnHeader() const { return columnHeader_; }
    GridHeader* rowHeader() const { return rowHeader_; }
    CornerCell* cornerCell() const { return corner_; }

    /// Marks the layout stale: it is redone once, when control returns to the
    /// event loop or when a query needs it. Until then a changed cell only marks
    /// the view for a repaint instead of computing the cell's position.
    void deferLayout() { scheduleDelayedItemsLayout(); }
    /// Redoes a stale layout now.
    void layoutNow() { executeDelayedItemsLayout(); }

protected:
    void updateGeometries() override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    /// Draws the cells, then, while the grid has the keyboard focus, a frame of
    /// kFocusFrameWidth pixels in the highlight colour along the cells' edges.
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    GridHeader* columnHeader_;
    GridHeader* rowHeader_;
    CornerCell* corner_;
};

} // namespace vostrel::grid
