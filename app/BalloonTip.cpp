/*
 * Shows the hints of registered controls in a custom balloon window instead of Qt's plain tool
 * tip. BalloonTip filters the events of each control given to addTip: a ToolTip event on one of
 * them creates the single BalloonWindow on first use and places it under that control. Leaving,
 * pressing, typing, hiding or losing focus hides it, and the balloon hides itself ten seconds
 * after each showing.
 */
#include "app/BalloonTip.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace vostrel::app {

/// A frameless tool-tip window drawn as a rounded balloon whose tail points up
/// at the control.
class BalloonWindow : public QWidget {
public:
    BalloonWindow()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setObjectName(QStringLiteral("balloon"));
        hideTimer_.setSingleShot(true);
        // Ten seconds, restarted by every showText, so each new hint gets the full interval.
        hideTimer_.setInterval(10000);
        connect(&hideTimer_, &QTimer::timeout, this, &QWidget::hide);
    }

    void showText(const QString& text, const QRect& controlOnScreen) {
        text_ = text;
        const QFontMetrics metrics(font());
        const QRect textRect = metrics.boundingRect(QRect(0, 0, 320, 1000), Qt::TextWordWrap, text);
        resize(textRect.width() + 2 * kPadding, textRect.height() + 2 * kPadding + kTail);
        // The tail's tip sits kTailOffset pixels from the window's left edge, so the window starts
        // that far left of the control's centre and 2 pixels below its bottom.
        QPoint at(controlOnScreen.center().x() - kTailOffset, controlOnScreen.bottom() + 2);
        if (const QScreen* screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            // The upper bound is raised to the lower one when the balloon is wider than the area,
            // which keeps std::clamp's precondition; e.g. with an area from 0 to 1919 and a
            // 200-pixel balloon, x stays within 0 to 1719.
            at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
            at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
        }
        move(at);
        // Without a compositor the transparent corners would show black: the
        // window is cut to the balloon's outline.
        setMask(QRegion(outline(0).toFillPolygon().toPolygon()));
        update();
        show();
        hideTimer_.start();
    }

    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath path = outline(0.5);
        painter.setPen(QPen(QColor(0x76, 0x76, 0x76), 1));
        painter.setBrush(QColor(0xff, 0xff, 0xe1));
        painter.drawPath(path);
        painter.setPen(Qt::black);
        painter.drawText(rect().adjusted(kPadding, kPadding + kTail, -kPadding, -kPadding),
                         Qt::TextWordWrap, text_);
    }

private:
    /// The rounded body with its tail pointing up, in window coordinates, kept
    /// `inset` inside the window's edges (half a pixel centres the 1-pixel border).
    QPainterPath outline(qreal inset) const {
        const QRectF body = QRectF(rect()).adjusted(inset, kTail + inset, -inset, -inset);
        QPainterPath path;
        path.addRoundedRect(body, 8, 8);
        QPainterPath tail;
        // The tail's base lies one pixel inside the body's top so the union has no seam; with
        // inset 0.5 the body top is 10.5, the base runs from x 14 to 26 at y 11.5 and the apex is
        // at (20, 0.5).
        tail.moveTo(kTailOffset - 6, body.top() + 1);
        tail.lineTo(kTailOffset, inset);
        tail.lineTo(kTailOffset + 6, body.top() + 1);
        tail.closeSubpath();
        return path.united(tail);
    }

    static constexpr int kPadding = 8;
    static constexpr int kTail = 10;
    static constexpr int kTailOffset = 20;
    QString text_;
    QTimer hideTimer_;
};

BalloonTip::BalloonTip(QObject* parent) : QObject(parent) {}

BalloonTip::~BalloonTip() {
    // The balloon has no QObject parent to delete it; the QPointer yields null if it is already
    // gone.
    delete balloon_.data();
}

void BalloonTip::addTip(QWidget* control, const QString& text) {
    if (!control)
        return;
    // A control already registered only gets the new text; its filter was installed when it was
    // first added.
    for (auto& tip : tips_) {
        if (tip.first == control) {
            tip.second = text;
            control->setToolTip(text);
            return;
        }
    }
    tips_.emplace_back(control, text);
    control->setToolTip(text);
    control->installEventFilter(this);
}

QWidget* BalloonTip::balloon() const {
    return balloon_ && balloon_->isVisible() ? balloon_.data() : nullptr;
}

bool BalloonTip::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTip:
        // Entries whose control was destroyed read as null and match nothing.
        for (const auto& tip : tips_) {
            if (tip.first == watched) {
                show(tip.first, tip.second);
                return true; // the balloon replaces the plain tool tip
            }
        }
        break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Hide:
    case QEvent::FocusOut:
        hide();
        break;
    default:
        break;
    }
    // None of these events is consumed, so the control still receives them.
    return QObject::eventFilter(watched, event);
}

void BalloonTip::show(QWidget* control, const QString& text) {
    if (!balloon_)
        balloon_ = new BalloonWindow;
    // The control's rectangle in global coordinates, from which showText places the tail.
    balloon_->showText(text, QRect(control->mapToGlobal(QPoint(0, 0)), control->size()));
}

void BalloonTip::hide() {
    if (balloon_)
        balloon_->hide();
}

} // namespace vostrel::app
