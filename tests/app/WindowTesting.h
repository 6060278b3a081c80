#pragma once

// Helpers shared by the window's test programs.

#include <QApplication>
#include <QDialog>
#include <QInputMethodEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace vostrel::testing {

/// The child of `window` named `name` (objectName), or null.
template <class T = QWidget>
T* control(QWidget& window, const QString& name) {
    return window.findChild<T*>(name);
}

/// Delivers `text` as an input method's commit string, as a person typing
/// Chinese would (QTest::keyClicks handles only Latin-1).
inline void commitText(QWidget* widget, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(widget, &event);
}

/// Runs `handle` on the first application-modal widget of type T that becomes
/// active, from inside the event loop of the dialog that shows it (a modal
/// dialog blocks the test until it closes, so the test cannot look at it
/// afterwards). `handle` must close the dialog. If none appears within a few
/// seconds every open dialog is rejected so the test cannot hang; `*found`
/// tells which happened.
template <class T>
std::shared_ptr<bool> whenModal(std::function<void(T*)> handle) {
    auto found = std::make_shared<bool>(false);
    auto* timer = new QTimer;
    auto attempts = std::make_shared<int>(0);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, attempts, found, handle] {
        if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            *found = true;
            handle(widget);
            return;
        }
        if (++*attempts > 500) {
            timer->stop();
            timer->deleteLater();
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
                    dialog->reject();
            }
        }
    });
    timer->start();
    return found;
}

} // namespace vostrel::testing
