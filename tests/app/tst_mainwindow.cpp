/*
 * Qt Test program that drives the main window through its named controls. It checks the layout,
 * text fit at several font sizes, input limits, hints, the check-box handlers, the Workbench
 * controls record, and how the window starts and stops the automation engine. init builds a new
 * window on a new ScriptedDialogs for each test, and cleanup destroys it; cleanup fails the test
 * if the dialogs report problems or any dialog is still recorded as shown. The layout table is the
 * reference that the layout, coverage and ordering tests all read by position. RecordingObject
 * wraps the engine's application object so the engine tests can read which members the window
 * touched, in call order.
 */
#include "tests/support/WindowTesting.h"

#include "app/BalloonTip.h"
#include "app/MainWindow.h"
#include "app/QtUserDialogs.h"
#include "excel/ExcelApplication.h"
#include "excel/engine/EngineServer.h"
#include "excel/viewer/WorkbookViewer.h"
#include "grid/MergeGrid.h"
#include "tests/support/ScriptedDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

using namespace vostrel;
using testing::ScriptedDialogs;

namespace {

/// The real engine's application object, with every member name it is asked
/// for written to a log, so the tests can see what the window did with it.
class RecordingObject : public automation::Object {
public:
    // The log is borrowed, not owned, so it must outlive this object. Both engine tests declare it
    // before the registry and the window that end up holding the object.
    RecordingObject(automation::ObjectPtr inner, std::vector<std::string>* log)
        : inner_(std::move(inner)), log_(log) {}
    // Each access is logged as a verb and the member name before being forwarded, so the log reads
    // in the order the window made its calls. Arguments and results pass straight to and from the
    // wrapped object.
    automation::Variant get(std::string_view member,
                            std::span<const automation::Variant> args) override {
        log_->push_back("get " + std::string(member));
        return inner_->get(member, args);
    }
    void put(std::string_view member, const automation::Variant& value) override {
        log_->push_back("put " + std::string(member));
        inner_->put(member, value);
    }
    automation::Variant call(std::string_view member,
                             std::span<const automation::Variant> args) override {
        log_->push_back("call " + std::string(member));
        return inner_->call(member, args);
    }

private:
    automation::ObjectPtr inner_;
    std::vector<std::string>* log_;
};

// One expected control. name and parent are objectName values, with an empty parent meaning a
// direct child of the window. kind is the meta-object class name, and geometry is relative to the
// parent.
struct Row {
    const char* name;
    const char* kind;
    const char* parent;
    QRect geometry;
    QString text;
    bool enabled;
};

// The window's layout: every control with its kind, parent, geometry (relative
// to the parent), text and start state.
const std::vector<Row>& layoutTable() {
    // Built on the first call and kept for the whole run. The tests index it by position, so this
    // order is also the order namedControls must return.
    static const std::vector<Row> rows = {
        {"分组框1", "QGroupBox", "", {4, 4, 288, 76}, QStringLiteral("选择合并的EXCEL文件"), true},
        {"标签1", "QLabel", "分组框1", {8, 24, 44, 16}, QStringLiteral("文件名："), true},
        {"文件名编辑框", "QLineEdit", "分组框1", {52, 16, 228, 28}, QString(), true},
        {"选择文件按钮",
         "QPushButton",
         "分组框1",
         {116, 48, 56, 24},
         QStringLiteral("选择文件"),
         true},
        {"分组框5", "QGroupBox", "", {4, 88, 288, 48}, QString(), true},
        {"选择待插入的表标签",
         "QLabel",
         "分组框5",
         {8, 16, 88, 24},
         QStringLiteral("选择待插入的表"),
         true},
        {"表组合框", "QComboBox", "分组框5", {103, 15, 176, 20}, QString(), true},
        {"分组框2",
         "QGroupBox",
         "",
         {3, 146, 288, 192},
         QStringLiteral("提取EXCEL文件列数据在表中插入一列"),
         true},
        {"分组框3", "QGroupBox", "分组框2", {8, 16, 269, 80}, QString(), true},
        {"插入列", "QLabel", "分组框3", {3, 16, 40, 24}, QStringLiteral("插入列"), true},
        {"插入列编辑框", "QLineEdit", "分组框3", {44, 16, 25, 24}, QString(), true},
        {"列标题", "QLabel", "分组框3", {117, 19, 40, 24}, QStringLiteral("列标题"), true},
        {"列标题编辑框", "QLineEdit", "分组框3", {157, 16, 106, 24}, QString(), true},
        {"关联列选择框",
         "QCheckBox",
         "分组框3",
         {5, 56, 80, 16},
         QStringLiteral("关联列选择"),
         true},
        {"关联列标签", "QLabel", "分组框3", {118, 55, 40, 18}, QStringLiteral("关联列"), true},
        {"关联列组合框", "QComboBox", "分组框3", {157, 54, 107, 20}, QString(), false},
        {"分组框4", "QGroupBox", "分组框2", {8, 104, 269, 40}, QString(), true},
        {"行选择框", "QCheckBox", "分组框4", {5, 12, 56, 23}, QStringLiteral("行选择"), true},
        {"开始行标签", "QLabel", "分组框4", {96, 16, 40, 15}, QStringLiteral("开始行"), true},
        {"开始行编辑框", "QLineEdit", "分组框4", {136, 12, 32, 23}, QString(), false},
        {"结束行标签", "QLabel", "分组框4", {192, 12, 40, 23}, QStringLiteral("结束行"), true},
        {"结束行编辑框", "QLineEdit", "分组框4", {230, 12, 32, 23}, QString(), false},
        {"插入列按钮",
         "QPushButton",
         "分组框2",
         {111, 152, 64, 30},
         QStringLiteral("插入列"),
         true},
        {"高级表格1", "vostrel::grid::MergeGrid", "", {304, 8, 384, 328}, QString(), true},
        {"清空数据按钮", "QPushButton", "", {317, 344, 64, 32}, QStringLiteral("清空数据"), true},
        {"删除行按钮", "QPushButton", "", {413, 344, 64, 32}, QStringLiteral("删除行"), true},
        {"删除列按钮", "QPushButton", "", {509, 344, 64, 32}, QStringLiteral("删除列"), true},
        {"保存合并按钮", "QPushButton", "", {601, 344, 64, 32}, QStringLiteral("保存合并"), true},
        {"使用说明标签", "QLabel", "", {29, 355, 275, 16}, QString(), true},
    };
    return rows;
}

/// Where `widget` has room for its text, in its own coordinates; empty for a
/// control without a text of its own.
QRect roomForText(QWidget* widget) {
    // Asks the widget's own style where it paints text, so the room measured follows the current
    // platform style rather than the widget's full size.
    QStyle* style = widget->style();
    // A group box's label rectangle is computed from an option filled by hand with the frame and
    // label sub-controls. It is then clipped to the box, so the room never reaches past the
    // widget's rectangle.
    if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.textAlignment = group->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        option.lineWidth = 1;
        return style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group)
            .intersected(group->rect());
    }
    // SE_CheckBoxContents is the area beside the indicator where the check box draws its text.
    if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(check);
        option.text = check->text();
        return style->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        return style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    }
    // A label draws inside contentsRect, so any frame and margins are excluded from the room.
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->contentsRect();
    // Line edits, combo boxes and the grid get an empty rectangle. textsFitAtEveryDesktopFontSize
    // never measures them, because it gives them an empty text and skips them.
    return {};
}

// Returns what the user sees as the control's text. For a combo box this is currentText, which is
// empty at start because both lists begin with no items.
QString shownText(QWidget* w) {
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    return QString();
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // Runs once before all tests. If the translation fails to install here, Qt Test runs none of
    // the test functions.
    void initTestCase() {
        engine::registerEngine(registry_);
        QVERIFY(app::installChineseQtTranslation());
    }

    // Every test function gets a new window and a new dialogs object, so no state carries over
    // between tests. started() is false when the registry has no engine, as
    // startUpWithoutTheEngine shows.
    void init() {
        dialogs_ = std::make_unique<ScriptedDialogs>();
        window_ = std::make_unique<app::MainWindow>(registry_, dialogs_.get());
        QVERIFY(window_->started());
        window_->show();
        // The geometry, visibility and centring checks need the window actually mapped on screen,
        // not merely shown.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    // 文件名编辑框 shows the chosen workbook; typing into it changes nothing.
    void fileNameBoxShowsTheChoiceOnly() {
        auto* name = testing::control<QLineEdit>(*window_, QStringLiteral("文件名编辑框"));
        QVERIFY(name);
        QVERIFY(name->isReadOnly());
        // The scripted dialogs answer the next file request with this path, so clicking 选择文件按钮
        // picks the workbook without a real dialog.
        dialogs_->answerFile(testing::fixture(QStringLiteral("batch-销售.xls")));
        QTest::mouseClick(window_->workbench().controls.选择文件按钮, Qt::LeftButton);
        const QString shown = name->text();
        QVERIFY2(shown.endsWith(QStringLiteral("batch-销售.xls")), qPrintable(shown));
        name->setFocus();
        // The keys and the backspace reach the box, but a read-only line edit ignores them, so the
        // text afterwards must equal the path shown before.
        QTest::keyClicks(name, "abc");
        QTest::keyClick(name, Qt::Key_Backspace);
        QCOMPARE(name->text(), shown);
        // No input method writes into it either.
        QVERIFY(!name->testAttribute(Qt::WA_InputMethodEnabled));
        // Empties what the dialogs recorded, so that cleanup's checks see nothing left over from
        // this test's file request.
        dialogs_->clear();
    }

    // The window is destroyed first, so any dialog shown while it shuts down is counted as well.
    // Leftover problems or shown dialogs fail the test that just ran.
    void cleanup() {
        window_.reset();
        QVERIFY2(dialogs_->problems().isEmpty(), qPrintable(dialogs_->problems().join('\n')));
        QVERIFY(dialogs_->shown().empty());
    }

    // One data row per table entry, named after the control, carrying only its index so that
    // layout can read the whole Row.
    void layout_data() {
        QTest::addColumn<int>("row");
        for (std::size_t i = 0; i < layoutTable().size(); ++i)
            QTest::newRow(layoutTable()[i].name) << static_cast<int>(i);
    }
    void layout() {
        QFETCH(int, row);
        const Row& expected = layoutTable()[static_cast<std::size_t>(row)];
        // findChild searches the whole tree, so nested controls such as 标签1 inside 分组框1 are found
        // too.
        QWidget* widget = testing::control(*window_, QString::fromUtf8(expected.name));
        QVERIFY(widget);
        // className is the fully qualified C++ name, which is why the grid's kind is written with
        // its namespace in the table.
        QCOMPARE(QByteArray(widget->metaObject()->className()), QByteArray(expected.kind));
        const QString parentName = QString::fromUtf8(expected.parent);
        if (parentName.isEmpty())
            QCOMPARE(widget->parentWidget(), window_.get());
        else
            QCOMPARE(widget->parentWidget()->objectName(), parentName);
        // geometry() is relative to the parent widget, matching how the table gives positions. For
        // example, 标签1 sits at 8,24 inside 分组框1, not inside the window.
        QCOMPARE(widget->geometry(), expected.geometry);
        // The instruction label's text is not fixed here; instructionLabel checks it against a
        // pattern instead.
        if (QString::fromUtf8(expected.name) != QStringLiteral("使用说明标签"))
            QCOMPARE(shownText(widget), expected.text);
        QCOMPARE(widget->isEnabled(), expected.enabled);
        QVERIFY(widget->isVisible());
        // Every check box must start unchecked, which is what keeps 关联列组合框 and both row edit boxes
        // disabled at start.
        if (auto* check = qobject_cast<QCheckBox*>(widget))
            QVERIFY(!check->isChecked());
    }

    // At every desktop font size the texts are whole: each one's advance and
    // ink fit where its control draws it.
    void textsFitAtEveryDesktopFontSize_data() {
        // Each row sets this point size as the application font before a window is built.
        QTest::addColumn<int>("points");
        for (int points : {9, 10, 11, 12})
            QTest::addRow("%d pt", points) << points;
    }
    void textsFitAtEveryDesktopFontSize() {
        QFETCH(int, points);
        const QFont desktop = QApplication::font();
        // The guard restores the desktop font even when a failed QCOMPARE returns early, so later
        // tests see the original font.
        const auto restore = qScopeGuard([desktop] { QApplication::setFont(desktop); });
        QFont font = desktop;
        font.setPointSize(points);
        QApplication::setFont(font);
        // A separate window is built after the font change, so it is constructed under the new
        // application font. The window from init is left as it was.
        ScriptedDialogs dialogs;
        app::MainWindow window(registry_, &dialogs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int measured = 0;
        // Only group boxes, labels and buttons, check boxes included, are measured. Every other
        // kind gets an empty text and is skipped by the next check.
        for (QWidget* control : window.namedControls()) {
            const QString text = qobject_cast<QGroupBox*>(control) ||
                                         qobject_cast<QLabel*>(control) ||
                                         qobject_cast<QAbstractButton*>(control)
                                     ? shownText(control)
                                     : QString();
            // The instruction label keeps the font the layout gives it (16 px),
            // not the window's.
            if (text.isEmpty() || control->objectName() == QStringLiteral("使用说明标签"))
                continue;
            // Each measured control must carry the window's fixed pixel size whatever the
            // application point size. That is why a single room per control suffices at every size
            // tried.
            QCOMPARE(control->font().pixelSize(), app::MainWindow::kFontPixelSize);
            const QFontMetrics metrics(control->font());
            const QRect room = roomForText(control);
            // Width uses the advance, the distance the pen moves, and height uses the tight ink
            // box. A text passes only if both fit inside the style's text rectangle.
            const int advance = metrics.horizontalAdvance(text);
            const int ink = metrics.tightBoundingRect(text).height();
            QVERIFY2(advance <= room.width() && ink <= room.height(),
                     qPrintable(QStringLiteral("%1 \"%2\": %3x%4 in %5x%6")
                                    .arg(control->objectName(), text)
                                    .arg(advance)
                                    .arg(ink)
                                    .arg(room.width())
                                    .arg(room.height())));
            ++measured;
        }
        // Of the table's group boxes, labels and buttons, 17 have a non-empty text once the
        // instruction label is left out. Three group boxes (分组框3, 分组框4, 分组框5) carry no title. This
        // count must change whenever a control gains or loses a text.
        QCOMPARE(measured, 17); // every text the window's font draws
    }

    // The layout table names every control the window has (the grid's and the
    // combo boxes' own parts aside).
    void noControlBeyondTheTable() {
        QStringList named;
        for (const Row& row : layoutTable())
            named << QString::fromUtf8(row.name);
        // Only direct children are walked, so parts that sit deeper, such as a combo box's line
        // edit or the grid's viewport, are not required to be named in the table.
        for (QWidget* child : window_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            QVERIFY2(named.contains(child->objectName()), qPrintable(child->objectName()));
            // Each direct child must also lie wholly inside the window's client rectangle.
            QVERIFY(window_->rect().contains(child->geometry()));
        }
    }

    void editBoxesAndComboBoxes() {
        for (const char* name :
             {"文件名编辑框", "插入列编辑框", "列标题编辑框", "开始行编辑框", "结束行编辑框"}) {
            auto* edit = testing::control<QLineEdit>(*window_, QString::fromUtf8(name));
            QVERIFY(edit);
            // Only the horizontal bits are compared, so the boxes may carry any vertical
            // alignment.
            QCOMPARE(edit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        }
        // The column box takes one character and each row box takes three, which bounds the values
        // editBoxInput can produce.
        QCOMPARE(testing::control<QLineEdit>(*window_, "插入列编辑框")->maxLength(), 1);
        QCOMPARE(testing::control<QLineEdit>(*window_, "开始行编辑框")->maxLength(), 3);
        QCOMPARE(testing::control<QLineEdit>(*window_, "结束行编辑框")->maxLength(), 3);
        for (const char* name : {"表组合框", "关联列组合框"}) {
            auto* combo = testing::control<QComboBox>(*window_, QString::fromUtf8(name));
            // Editable, with NoInsert and no completer: typed text shows in the box but never
            // becomes a list item and is never auto-completed. Both lists start empty, with
            // currentIndex −1.
            QVERIFY(combo->isEditable());
            QCOMPARE(combo->insertPolicy(), QComboBox::NoInsert);
            QVERIFY(!combo->completer());
            QCOMPARE(combo->count(), 0);
            QCOMPARE(combo->currentIndex(), -1);
        }
    }

    // Enter in an editable combo box adds nothing to its list.
    void comboBoxNeverInsertsOnEnter() {
        auto* combo = testing::control<QComboBox>(*window_, "表组合框");
        combo->setFocus();
        QTest::keyClicks(combo->lineEdit(), "Sheet9");
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        QCOMPARE(combo->count(), 0);
        // The typed name stays as the current text even though the list holds no item for it.
        QCOMPARE(combo->currentText(), QStringLiteral("Sheet9"));
    }

    void windowFrame() {
        QCOMPARE(window_->windowTitle(), QStringLiteral("Vostrel"));
        QCOMPARE(window_->size(),
                 QSize(app::MainWindow::kClientWidth, app::MainWindow::kClientHeight));
        // Minimum and maximum both equal the size, which fixes it; that is why the resize to
        // 900x600 below leaves the size unchanged.
        QCOMPARE(window_->minimumSize(), window_->size());
        QCOMPARE(window_->maximumSize(), window_->size());
        const Qt::WindowFlags flags = window_->windowFlags();
        QVERIFY(window_->isWindow());
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        // The program's own icon, drawn (not a generic glyph), on every window.
        QVERIFY(!app::programIcon().pixmap(32, 32).isNull());
        QVERIFY(!QGuiApplication::windowIcon().pixmap(32, 32).isNull());
        QVERIFY(!window_->windowIcon().pixmap(32, 32).isNull());
        window_->resize(900, 600);
        QCOMPARE(window_->size(),
                 QSize(app::MainWindow::kClientWidth, app::MainWindow::kClientHeight));
    }

    void centredOnFirstShow() {
        const QRect area = window_->screen()->availableGeometry();
        // The frame's centre, title bar included, is compared with the centre of the screen's
        // available area. One pixel of slack allows for integer rounding of the two centres.
        const QPoint offset = window_->frameGeometry().center() - area.center();
        QVERIFY2(std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1,
                 qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    }

    void instructionLabel() {
        auto* note = testing::control<QLabel>(*window_, "使用说明标签");
        // This label's family and its 16 px size are independent of the window font, which is why
        // textsFitAtEveryDesktopFontSize skips it.
        QCOMPARE(note->font().families().value(0), QStringLiteral("宋体"));
        QCOMPARE(note->font().pixelSize(), 16);
        const QString text = note->text();
        QVERIFY(!text.isEmpty());
        // The text must be one line and its advance must fit the label's width, so no part of it
        // is cut off.
        QVERIFY(!text.contains(QLatin1Char('\n')));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("\\d{4}年\\d{1,2}月"))));
        QVERIFY2(note->fontMetrics().horizontalAdvance(text) <= note->width(), qPrintable(text));
    }

    void hintsInOrder() {
        const std::vector<std::pair<QString, QString>> expected = {
            {QStringLiteral("插入列编辑框"), QStringLiteral("选择EXCEL文件中待插入的列（A-Z）")},
            {QStringLiteral("列标题编辑框"),
             QStringLiteral("插入列时取的列标题，如果为空则为EXCEL表列标题")},
            {QStringLiteral("关联列选择框"),
             QStringLiteral("插入新列时是否与已经插入的某列相关联")},
            {QStringLiteral("关联列组合框"),
             QStringLiteral("如果选择了关联列选择，就选择已经插入的某列作为关联列")},
            {QStringLiteral("行选择框"),
             QStringLiteral("如果不选择就插入一列，选择则只插入一列中的选择行插入")},
            {QStringLiteral("开始行编辑框"), QStringLiteral("EXCEL表中一列中的开始行")},
            {QStringLiteral("结束行编辑框"), QStringLiteral("EXCEL表中一列中的结束行")},
        };
        // tips() holds pairs of a control and its hint in the order they were added. Each hint
        // must also be set as that control's own tool tip.
        auto* tips = window_->findChild<app::BalloonTip*>(QStringLiteral("气球提示框1"));
        QVERIFY(tips);
        QCOMPARE(tips->tips().size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(tips->tips()[i].first->objectName(), expected[i].first);
            QCOMPARE(tips->tips()[i].second, expected[i].second);
            QCOMPARE(tips->tips()[i].first->toolTip(), expected[i].second);
        }
    }

    // A tool-tip request anywhere on a control with a hint shows the balloon
    // with that hint; leaving the control hides it.
    void balloonShowsOnHover() {
        auto* tips = window_->findChild<app::BalloonTip*>(QStringLiteral("气球提示框1"));
        auto* target = testing::control(*window_, "开始行编辑框"); // disabled at start
        // Sending the request at the bottom-right pixel shows that it works anywhere on the
        // control, not only near its centre.
        const QPoint corner(target->width() - 1, target->height() - 1);
        QHelpEvent help(QEvent::ToolTip, corner, target->mapToGlobal(corner));
        QApplication::sendEvent(target, &help);
        // QTRY_VERIFY polls for up to its default timeout, because the balloon may only appear
        // after the event loop has run.
        QTRY_VERIFY(tips->balloon());
        QWidget* balloon = tips->balloon();
        QVERIFY(balloon->isVisible());
        // Cut to its outline: the rounded corners and the sides of the tail are
        // outside the window, the body and the tail's tip inside.
        const QRegion shape = balloon->mask();
        const QRect box = balloon->rect();
        QVERIFY(!shape.isEmpty());
        for (const QPoint& outside :
             {box.bottomLeft(), box.bottomRight(), box.topLeft(), box.topRight(),
              QPoint(box.left(), 10), QPoint(box.right(), 10)})
            QVERIFY2(!shape.contains(outside),
                     qPrintable(QStringLiteral("%1,%2").arg(outside.x()).arg(outside.y())));
        for (const QPoint& inside :
             {box.center(), QPoint(20, 2), QPoint(box.left(), box.center().y()),
              QPoint(box.right(), box.center().y())})
            QVERIFY2(shape.contains(inside),
                     qPrintable(QStringLiteral("%1,%2").arg(inside.x()).arg(inside.y())));
        // Leave is sent straight to the control, and the balloon must be gone at once without
        // waiting, so hiding happens within the event handler.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(target, &leave);
        QVERIFY(!tips->balloon());
    }

    void editBoxInput_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // Each row types a string key by key and gives the text expected afterwards. The column
        // box upper-cases a letter and keeps one character. The row boxes keep at most three
        // characters, digits and minus signs only, wherever the minus falls: "1-2" stays "1-2".
        QTest::newRow("small b becomes B") << "插入列编辑框"
                                           << "b"
                                           << "B";
        QTest::newRow("capital stays") << "插入列编辑框"
                                       << "Q"
                                       << "Q";
        QTest::newRow("second character refused") << "插入列编辑框"
                                                  << "bc"
                                                  << "B";
        QTest::newRow("digit kept") << "插入列编辑框"
                                    << "7x"
                                    << "7";
        QTest::newRow("start: letters refused") << "开始行编辑框"
                                                << "a1b2"
                                                << "12";
        QTest::newRow("start: at most three") << "开始行编辑框"
                                              << "12345"
                                              << "123";
        QTest::newRow("start: minus kept") << "开始行编辑框"
                                           << "-5"
                                           << "-5";
        QTest::newRow("start: blank and plus refused") << "开始行编辑框"
                                                       << " +9"
                                                       << "9";
        QTest::newRow("end: letters refused") << "结束行编辑框"
                                              << "x9y8z7w6"
                                              << "987";
        QTest::newRow("end: minus anywhere") << "结束行编辑框"
                                             << "1-2"
                                             << "1-2";
    }
    void editBoxInput() {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        auto* edit = testing::control<QLineEdit>(*window_, name);
        // The row boxes start disabled, so one click on 行选择框 enables both before typing. 插入列编辑框 is
        // already enabled and needs no click.
        if (!edit->isEnabled())
            QTest::mouseClick(testing::control(*window_, "行选择框"), Qt::LeftButton);
        QVERIFY(edit->isEnabled());
        edit->setFocus();
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), shown);
    }

    void chineseInputKeepsTheLimits() {
        auto* letter = testing::control<QLineEdit>(*window_, "插入列编辑框");
        // A commit string arrives in one event rather than as keys, yet the same one-character
        // limit applies: of the two characters, only the first is kept.
        testing::commitText(letter, QStringLiteral("甲乙"));
        QCOMPARE(letter->text(), QStringLiteral("甲"));
        QTest::mouseClick(testing::control(*window_, "行选择框"), Qt::LeftButton);
        auto* first = testing::control<QLineEdit>(*window_, "开始行编辑框");
        // The row box refuses full-width digits, so nothing is left of the commit.
        testing::commitText(first, QStringLiteral("１２"));
        QCOMPARE(first->text(), QString());
        auto* title = testing::control<QLineEdit>(*window_, "列标题编辑框");
        // The title box accepts full-width brackets and Chinese text unchanged.
        testing::commitText(title, QStringLiteral("金额（元）"));
        QCOMPARE(title->text(), QStringLiteral("金额（元）"));
    }

    void rowCheckBoxSwitchesTheRowFields() {
        auto* box = testing::control<QCheckBox>(*window_, "行选择框");
        auto* first = testing::control<QLineEdit>(*window_, "开始行编辑框");
        auto* last = testing::control<QLineEdit>(*window_, "结束行编辑框");
        first->setText(QStringLiteral("12"));
        last->setText(QStringLiteral("34"));

        // First click: both fields become enabled, and the texts set while they were disabled are
        // still there.
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(box->isChecked());
        QVERIFY(first->isEnabled() && last->isEnabled());
        QCOMPARE(first->text(), QStringLiteral("12")); // the texts stay
        QCOMPARE(last->text(), QStringLiteral("34"));

        // Second click: switchRowRange disables both fields and clears them.
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(!first->isEnabled() && !last->isEnabled());
        QCOMPARE(first->text(), QString());
        QCOMPARE(last->text(), QString());

        // Third click: the fields are enabled again but stay empty, because clearing is not
        // undone.
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(first->isEnabled() && last->isEnabled());
        QCOMPARE(first->text(), QString());
        QCOMPARE(last->text(), QString());

        // Setting the box without a click runs no handler.
        box->setChecked(false);
        // The fields stay enabled while the check box now reads unchecked, so the box and the
        // fields disagree until the next click.
        QVERIFY(first->isEnabled());
    }

    void keyCheckBoxBeforeAnyInsertion() {
        auto* box = testing::control<QCheckBox>(*window_, "关联列选择框");
        auto* list = testing::control<QComboBox>(*window_, "关联列组合框");
        // With nextColumn at its start value 1, refreshKeyColumnList adds no items. The list is
        // therefore enabled but empty, with nothing selected.
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(list->isEnabled());
        QCOMPARE(list->count(), 0);
        QCOMPARE(list->currentIndex(), -1);
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(!list->isEnabled());
        QCOMPARE(list->count(), 0);
    }

    void keyCheckBoxListsTheInsertedTitles() {
        merge::Workbench& wb = window_->workbench();
        grid::MergeGrid* grid = wb.controls.高级表格1;
        // nextColumn 4 makes the handler list columns 0 to 2. Column 1's title is never set, so it
        // appears as an empty item, and column 3 is left out even though the grid has it.
        grid->setColCount(4); // one column beyond the inserted ones is not listed
        grid->setRowCount(3);
        grid->setCellText(0, 0, "编号");
        grid->setCellText(0, 2, "城市");
        grid->setCellText(0, 3, "多余");
        wb.state.nextColumn = 4;

        auto* box = testing::control<QCheckBox>(*window_, "关联列选择框");
        auto* list = testing::control<QComboBox>(*window_, "关联列组合框");
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(list->isEnabled());
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->itemText(i);
        QCOMPARE(items, (QStringList{QStringLiteral("编号"), QString(), QStringLiteral("城市")}));
        // With at least one item, the handler selects the first one.
        QCOMPARE(list->currentIndex(), 0);

        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(!list->isEnabled());
        QCOMPARE(list->count(), 0);
    }

    void startStateOfTheMergeTable() {
        merge::Workbench& wb = window_->workbench();
        grid::MergeGrid* grid = wb.controls.高级表格1;
        // These are the values resetMergeTable sets: one row and one column, each 1 pixel, and
        // nextColumn 1. No source workbook has been chosen yet.
        QCOMPARE(grid->RowCount(), 1);
        QCOMPARE(grid->ColCount(), 1);
        QCOMPARE(grid->columnWidth(0), 1);
        QCOMPARE(grid->rowHeight(0), 1);
        QCOMPARE(grid->cellText(0, 0), std::string());
        QCOMPARE(wb.state.nextColumn, 1);
        QCOMPARE(wb.state.sourcePath, std::string());
    }

    // The window lists its named controls in the layout table's order (the
    // order of `print controls`), and finds each by name; the balloon tips and
    // the controls' own parts are not among them.
    void namedControlsInTableOrder() {
        QStringList expected;
        for (const Row& row : layoutTable())
            expected << QString::fromUtf8(row.name);
        QStringList listed;
        for (QWidget* control : window_->namedControls()) {
            listed << control->objectName();
            // namedControl must return the same pointer as the list and as a findChild by that
            // name.
            QCOMPARE(window_->namedControl(control->objectName()), control);
            QCOMPARE(control, testing::control(*window_, control->objectName()));
        }
        QCOMPARE(listed, expected);
        // Names outside the table give null. This includes the balloon tip, an internal Qt
        // viewport name and the empty name.
        QCOMPARE(window_->namedControl(QStringLiteral("气球提示框1")), nullptr);
        QCOMPARE(window_->namedControl(QStringLiteral("qt_scrollarea_viewport")), nullptr);
        QCOMPARE(window_->namedControl(QString()), nullptr);
    }

    void controlsRecordIsFilled() {
        const merge::Controls& c = window_->workbench().controls;
        // Each pointer in the Controls record must be the very widget found by its name, so the
        // handlers work on the controls on screen.
        const std::vector<std::pair<QWidget*, const char*>> named = {
            {c.文件名编辑框, "文件名编辑框"}, {c.选择文件按钮, "选择文件按钮"},
            {c.表组合框, "表组合框"},         {c.插入列编辑框, "插入列编辑框"},
            {c.列标题编辑框, "列标题编辑框"}, {c.关联列选择框, "关联列选择框"},
            {c.关联列组合框, "关联列组合框"}, {c.行选择框, "行选择框"},
            {c.开始行编辑框, "开始行编辑框"}, {c.结束行编辑框, "结束行编辑框"},
            {c.插入列按钮, "插入列按钮"},     {c.高级表格1, "高级表格1"},
            {c.清空数据按钮, "清空数据按钮"}, {c.删除行按钮, "删除行按钮"},
            {c.删除列按钮, "删除列按钮"},     {c.保存合并按钮, "保存合并按钮"},
        };
        for (const auto& [widget, name] : named) {
            QVERIFY2(widget, name);
            QCOMPARE(widget, testing::control(*window_, QString::fromUtf8(name)));
        }
        // Excel程序1 is connected at start-up and Excel程序2 is not, yet both workbook objects already
        // exist.
        QVERIFY(c.Excel程序1 && c.Excel程序1->connected());
        QVERIFY(c.Excel程序2 && !c.Excel程序2->connected());
        QVERIFY(c.Excel工作簿1 && c.Excel工作簿2);
        // The commands ask through the window's recorder of answers, which
        // passes every notice on to the dialogs given.
        QVERIFY(c.dialogs);
        // Clearing before and after makes this notice the only one seen here, and leaves nothing
        // for cleanup's checks.
        dialogs_->clear();
        c.dialogs->notice(QStringLiteral("提示"), QStringLiteral("经过"));
        QCOMPARE(dialogs_->notices(), QStringList{QStringLiteral("经过")});
        dialogs_->clear();
        // The open dialog's entries are each a filter text followed by its patterns, with the
        // catch-all entry last.
        QCOMPARE(c.通用对话框1->kind, merge::FileDialogSpec::Kind::Open);
        QStringList openEntries;
        for (const merge::FileDialogSpec::Filter& filter : c.通用对话框1->filters)
            openEntries << filter.text + " " + filter.patterns;
        QCOMPARE(openEntries,
                 (QStringList{"EXCEL文件(*.xls) *.xls *.xlt *.xlsx *.xlsm *.xltx *.xltm",
                              "OpenDocument表格(*.ods *.fods) *.ods *.fods", "XML表格(*.xml) *.xml",
                              "网页文件(*.htm *.html *.mht *.mhtml) *.mht *.mhtml *.htm *.html",
                              "文本文件(*.csv *.txt) *.csv *.txt", "所有文件(*) *"}));
        QCOMPARE(c.通用对话框1->fileName, QString());
        QCOMPARE(c.通用对话框2->kind, merge::FileDialogSpec::Kind::Save);
        // The given first entry, listing both workbook kinds, then an entry
        // per writable format giving a typed name its suffix.
        QStringList saveEntries;
        // Text, patterns and default suffix are joined with a bar. An empty suffix, as in the
        // first and last entries, adds no suffix to a typed name.
        for (const merge::FileDialogSpec::Filter& filter : c.通用对话框2->filters)
            saveEntries << filter.text + QLatin1Char('|') + filter.patterns + QLatin1Char('|') +
                               filter.defaultSuffix;
        QCOMPARE(saveEntries, (QStringList{QStringLiteral("EXCEL工作簿文件(*.XLS)|*.xls *.xlsx|"),
                                           QStringLiteral("EXCEL 2007文件(*.xlsx)|*.xlsx|xlsx"),
                                           QStringLiteral("OpenDocument表格(*.ods)|*.ods|ods"),
                                           QStringLiteral("CSV文件(*.csv)|*.csv|csv"),
                                           QStringLiteral("所有文件(*.*)|*|")}));
    }

    // Without the engine: only the notice, no hints, the merge table untouched.
    void startUpWithoutTheEngine() {
        // An empty registry has no engine to create, so the window reports that it did not start
        // and stays hidden.
        const automation::ServerRegistry empty;
        ScriptedDialogs dialogs;
        {
            // The window lives only in this block, so the dialogs are checked after it is
            // destroyed. The grid keeps its own start size, since no start-up step touched it.
            app::MainWindow window(empty, &dialogs);
            QVERIFY(!window.started());
            QVERIFY(!window.isVisible());
            auto* tips = window.findChild<app::BalloonTip*>(QStringLiteral("气球提示框1"));
            QVERIFY(tips->tips().empty());
            QCOMPARE(window.workbench().controls.高级表格1->RowCount(),
                     grid::MergeGrid::kStartRows);
            QCOMPARE(window.workbench().controls.高级表格1->ColCount(),
                     grid::MergeGrid::kStartColumns);
        }
        // Exactly one dialog appears, a notice with this caption and text.
        QCOMPARE(dialogs.shown().size(), std::size_t{1});
        QCOMPARE(dialogs.shown()[0].kind, ScriptedDialogs::Shown::Kind::Notice);
        QCOMPARE(dialogs.shown()[0].caption, QStringLiteral("信息："));
        QCOMPARE(dialogs.shown()[0].text, QStringLiteral("你的计算机上没有安装EXCEL程序"));
        QVERIFY(dialogs.problems().isEmpty());
    }

    // The engine instance is started once at start-up and, when the window goes,
    // asked to quit and then released.
    void shutdownQuitsAndReleasesTheEngine() {
        std::vector<std::string> log;
        std::weak_ptr<automation::Object> application;
        int created = 0;
        automation::ServerRegistry recording;
        // The factory counts creations and keeps only a weak reference, so the test can see the
        // object die without keeping it alive itself.
        recording.registerServer("Excel.Application", [&] {
            ++created;
            auto object = std::make_shared<RecordingObject>(engine::createApplication(), &log);
            application = object;
            return object;
        });
        ScriptedDialogs dialogs;
        auto window = std::make_unique<app::MainWindow>(recording, &dialogs);
        QVERIFY(window->started());
        QCOMPARE(created, 1);
        QVERIFY(!application.expired());
        // An empty log here means construction made no member access on the object through the
        // wrapper.
        QVERIFY(log.empty());
        window.reset();
        // Destroying the window makes exactly one call, Quit, and drops the last shared reference
        // to the application object.
        QCOMPARE(log, std::vector<std::string>{"call Quit"});
        QVERIFY(application.expired());
        QCOMPARE(created, 1);
        QVERIFY(dialogs.shown().empty());
    }

    // With the engine's viewer on screen, closing the main window ends the event
    // loop: the viewer closes with the engine, which is asked to quit once.
    void closingTheWindowEndsTheProgram() {
        window_.reset(); // the only main window is the one closed here
        std::vector<std::string> log;
        automation::ServerRegistry recording;
        recording.registerServer("Excel.Application", [&] {
            // The engine is built with a viewer factory, so making Excel程序1 visible puts a real
            // top-level viewer on screen.
            return std::make_shared<RecordingObject>(
                engine::createApplication([] { return std::make_unique<excel::WorkbookViewer>(); }),
                &log);
        });
        ScriptedDialogs dialogs;
        auto window = std::make_unique<app::MainWindow>(recording, &dialogs);
        QVERIFY(window->started());
        window->show();
        window->workbench().controls.Excel程序1->setVisible(true);
        QWidget* viewer = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("工作簿查看器"))
                viewer = top;
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        // Entries from setting up, including the visibility change, are dropped, so the log
        // afterwards holds only what closing caused.
        log.clear();

        bool stillRunning = false;
        // The close is queued to run once exec starts, and ending the loop is what lets exec
        // return. If the loop is still running after 5 seconds, the second timer quits it and
        // marks the test as failed.
        QTimer::singleShot(0, window.get(), [&] { window->close(); });
        QTimer::singleShot(5000, [&] {
            stillRunning = true;
            QApplication::quit();
        });
        QApplication::exec();
        QVERIFY(!stillRunning);
        for (QWidget* top : QApplication::topLevelWidgets())
            QVERIFY(top->objectName() != QStringLiteral("工作簿查看器") || !top->isVisible());
        // Quit was called once during the close, and destroying the window afterwards calls it no
        // more.
        QCOMPARE(log, std::vector<std::string>{"call Quit"});
        window.reset();
        QCOMPARE(log, std::vector<std::string>{"call Quit"});
        QVERIFY(dialogs.shown().empty());
    }

private:
    // Filled once in initTestCase and shared by every window that init builds.
    automation::ServerRegistry registry_;
    std::unique_ptr<ScriptedDialogs> dialogs_;
    std::unique_ptr<app::MainWindow> window_;
};

// Creates the QApplication that the widgets need, then runs every private slot as a test.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
