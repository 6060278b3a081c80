#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <utility>
#include <vector>

class QWidget;

namespace vostrel::app {

class BalloonWindow;

/// The balloon-tip component: a hint installed for a control shows in a balloon
/// while the mouse pointer rests anywhere on that control. The hint is also the
/// control's tool tip, so accessibility tools and tests find it there.
class BalloonTip : public QObject {
    Q_OBJECT
public:
    explicit BalloonTip(QObject* parent = nullptr);
    ~BalloonTip() override;

    /// Installs `text` as the hint of `control`; a later call for the same
    /// control replaces it. A null control is ignored.
    void addTip(QWidget* control, const QString& text);

    /// The installed hints in the order they were added.
    const std::vector<std::pair<QPointer<QWidget>, QString>>& tips() const { return tips_; }

    /// The balloon currently shown, or null (for tests).
    QWidget* balloon() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show(QWidget* control, const QString& text);
    void hide();

    std::vector<std::pair<QPointer<QWidget>, QString>> tips_;
    QPointer<BalloonWindow> balloon_;
};

} // namespace vostrel::app
