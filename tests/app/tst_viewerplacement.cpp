#include "tests/support/WindowTesting.h"

#include "excel/viewer/ViewerPlacement.h"

#include <QGroupBox>
#include <QScreen>

#include <algorithm>
#include <cstdlib>

// Run on the screen the offscreen platform is given (a 1600 × 1000 screen at
// 120 and 144 dpi, as Xft.dpi sets it, besides the plain one): the viewer
// keeps clear of the insertion form and covers hardly more of the window than
// a frame of its size must, inside the screen.

using namespace vostrel;
using testing::MergeWindow;

namespace {

QWidget* viewerWindow() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QStringLiteral("工作簿查看器"))
            return top;
    }
    return nullptr;
}

QString describe(const QRect& rect) {
    return QStringLiteral("%1,%2 %3×%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

int coveredArea(const QRect& a, const QRect& b) {
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : both.width() * both.height();
}

/// The least a frame of `size` anywhere inside `area` covers of `window`,
/// found by trying every position.
int leastCover(const QRect& area, const QSize& size, const QRect& window) {
    int least = coveredArea(QRect(area.topLeft(), size), window);
    for (int y = area.top(); y + size.height() <= area.top() + area.height(); ++y) {
        const QRect row(area.left(), y, area.width(), size.height());
        const int high = row.intersected(window).height();
        if (high == 0)
            return 0;
        for (int x = area.left(); x + size.width() <= area.left() + area.width(); ++x)
            least = std::min(least, coveredArea(QRect(QPoint(x, y), size), window));
    }
    return least;
}

} // namespace

class TestViewerPlacement : public QObject {
    Q_OBJECT
private slots:
    // The screen is the one the test was started with.
    void screenAsGiven() {
        const QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        const QString scale = qEnvironmentVariable("VOSTREL_SCREEN_SCALE", QStringLiteral("1"));
        const qreal ratio = scale.toDouble();
        QVERIFY2(ratio >= 1, qPrintable(scale));
        QCOMPARE(screen->devicePixelRatio(), ratio);
        if (ratio > 1) {
            const QSize logical = screen->availableGeometry().size();
            QVERIFY2(std::abs(logical.width() - qRound(1600 / ratio)) <= 1 &&
                         std::abs(logical.height() - qRound(1000 / ratio)) <= 1,
                     qPrintable(describe(screen->availableGeometry())));
        }
    }

    // Opened with the first workbook, and again after the user closed it and
    // moved the window to the screen's left edge.
    void viewerKeepsClearOfTheForm() {
        MergeWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.open(testing::fixture(QStringLiteral("merge-插入列.xlsx")));
        QWidget* viewer = viewerWindow();
        QVERIFY(viewer && viewer->isVisible());
        for (const bool moved : {false, true}) {
            if (moved) {
                viewer->close();
                w.window.move(w.window.screen()->availableGeometry().topLeft());
                QVERIFY(w.selectSheet(QStringLiteral("键")));
                QVERIFY(viewer->isVisible());
            }
            const QString where = moved ? QStringLiteral("moved: ") : QString();
            const QRect area = w.window.screen()->availableGeometry();
            const QRect frame = viewer->frameGeometry();
            const QRect main = w.window.frameGeometry();
            qInfo().noquote() << where + QStringLiteral("viewer at ") + describe(frame) +
                                     QStringLiteral(", window at ") + describe(main) +
                                     QStringLiteral(", screen ") + describe(area);
            QVERIFY2(area.contains(frame), qPrintable(where + describe(frame)));
            QVERIFY2(frame.width() >= excel::kViewerUsefulWidth,
                     qPrintable(where + describe(frame)));
            for (const char* name : {"分组框1", "分组框5", "分组框2"}) {
                const auto* box = testing::control<QGroupBox>(w.window, QString::fromUtf8(name));
                QVERIFY(box);
                const QRect form(box->mapToGlobal(QPoint(0, 0)), box->size());
                QVERIFY2(!frame.intersects(form),
                         qPrintable(where + QString::fromUtf8(name) + QStringLiteral(" at ") +
                                    describe(form) + QStringLiteral(" under the viewer at ") +
                                    describe(frame)));
            }
            // The right side is kept unless the left has more room by over
            // 16 pixels: it may cover a strip that wide more than the least.
            const int covered = coveredArea(frame, main);
            const int least = leastCover(area, frame.size(), main);
            QVERIFY2(
                covered <= least + 16 * frame.height(),
                qPrintable(
                    where +
                    QStringLiteral("covers %1 px², the least is %2 px²").arg(covered).arg(least)));
        }
    }
};

QTEST_MAIN(TestViewerPlacement)
#include "tst_viewerplacement.moc"
