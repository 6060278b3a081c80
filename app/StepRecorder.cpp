/*
 * Records the session as lines of the --batch script language: form edits, answers to questions
 * and file dialogs, each command's step and any realignment. StepRecorder keeps a snapshot of the
 * form in known_ and writes only what differs from it. begin and finish nest through depth_, so
 * only the outermost command records anything. RecordingDialogs wraps another UserDialogs and
 * forwards every call, reporting answers, chosen files and chosen readings to the recorder, so
 * they are written with the command's step. script adds a header and the form's remaining changes.
 */
#include "app/StepRecorder.h"

#include "grid/MergeGrid.h"
#include "merge/AlignmentReport.h"
#include "merge/ColumnLetters.h"
#include "merge/Workbench.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace vostrel::app {

namespace {

// The step a workbook choice records; finish compares against it to forget the remembered sheet.
const QString kChooseFile = QStringLiteral("click 选择文件按钮");

QString letter(int column) {
    return QString::fromStdString(merge::columnToLetter(column));
}

/// `choose BOX ITEM` when the box's text is one of its items, `type BOX TEXT` otherwise.
QString comboStep(const QComboBox* box, const QString& name, const QString& text) {
    // Exact, case-sensitive match, so an item that differs only in case is typed rather than
    // chosen.
    if (box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
        return QStringLiteral("choose ") + name + u' ' + text;
    return QStringLiteral("type ") + name + u' ' + text;
}

} // namespace

// Reads the form through the workbench's controls; formChanges compares two such snapshots field
// by field.
StepRecorder::Form StepRecorder::current() const {
    const merge::Controls& c = workbench_.controls;
    Form form;
    form.sheet = c.表组合框->currentText();
    form.rows = c.行选择框->isChecked();
    form.key = c.关联列选择框->isChecked();
    form.letter = c.插入列编辑框->text();
    form.title = c.列标题编辑框->text();
    form.firstRow = c.开始行编辑框->text();
    form.lastRow = c.结束行编辑框->text();
    form.keyColumn = c.关联列组合框->currentText();
    return form;
}

// Takes `known` by value because it edits it. After a click on 行选择框 the row boxes count as empty,
// so known rows false and now rows true with first row "2" gives "click 行选择框" and then "type
// 开始行编辑框 2".
QStringList StepRecorder::formChanges(Form known) const {
    const merge::Controls& c = workbench_.controls;
    const Form now = current();
    QStringList steps;
    // An empty sheet text records nothing, so a box without items leaves no step.
    if (now.sheet != known.sheet && !now.sheet.isEmpty())
        steps << comboStep(c.表组合框, QStringLiteral("表组合框"), now.sheet);
    // The check boxes before the boxes they enable: a click on 行选择框 empties the row boxes.
    if (now.rows != known.rows) {
        steps << QStringLiteral("click 行选择框");
        known.firstRow.clear();
        known.lastRow.clear();
    }
    bool keyListMade = false;
    if (now.key != known.key) {
        steps << QStringLiteral("click 关联列选择框");
        keyListMade = true;
    }
    const auto typed = [&steps](const QString& now, const QString& known, const char* name) {
        if (now != known)
            steps << QStringLiteral("type ") + QString::fromUtf8(name) + u' ' + now;
    };
    typed(now.letter, known.letter, "插入列编辑框");
    typed(now.title, known.title, "列标题编辑框");
    // The row boxes are recorded only while 行选择框 is checked.
    if (now.rows) {
        typed(now.firstRow, known.firstRow, "开始行编辑框");
        typed(now.lastRow, known.lastRow, "结束行编辑框");
    }
    // A click on 关联列选择框 lists the titles anew and selects the first.
    if (now.key && !now.keyColumn.isEmpty() && (keyListMade || now.keyColumn != known.keyColumn))
        steps << comboStep(c.关联列组合框, QStringLiteral("关联列组合框"), now.keyColumn);
    return steps;
}

// Takes a new snapshot after appending, so the same change is never recorded twice.
void StepRecorder::recordFormChanges() {
    steps_ << formChanges(known_);
    known_ = current();
}

void StepRecorder::begin() {
    // Nested calls only deepen the count; answers are cleared and the form recorded once per
    // outermost command.
    if (depth_++ > 0)
        return;
    answers_.clear();
    cancelled_ = false;
    recordFormChanges();
}

void StepRecorder::answered(bool ok) {
    answers_ << (ok ? QStringLiteral("answer ok") : QStringLiteral("answer cancel"));
}

void StepRecorder::answeredFile(const QString& path) {
    if (path.isEmpty()) {
        answers_ << QStringLiteral("answer cancel");
        // A cancelled file dialog cancels the whole command: finish then drops its answers and
        // step.
        cancelled_ = true;
        return;
    }
    answers_ << QStringLiteral("answer file ") + path;
}

void StepRecorder::finish(const QString& step) {
    // Each finish matches one begin, and only the one that brings depth_ back to 0 writes
    // anything.
    if (--depth_ > 0)
        return;
    if (!cancelled_ && !step.isEmpty()) {
        // The answers are written ahead of the step that asked for them.
        steps_ << answers_;
        steps_ << step;
        // The realignment chosen in the command's notice, once it has replaced
        // the exact alignment (its report then names the readings).
        const std::shared_ptr<const merge::AlignmentReport>& report = workbench_.lastAlignment;
        if (realigning_ && report && report->readings == *realigning_)
            steps_ << realignStep(*realigning_);
    }
    answers_.clear();
    // A cancelled or empty step drops a chosen realignment too.
    realigning_.reset();
    cancelled_ = false;
    // The form after the command becomes the baseline, so its own effects are not later recorded
    // as typed edits.
    known_ = current();
    // The sheet is kept as a step of its own after each workbook chosen, even
    // the first: next month's workbook may list its sheets in another order.
    if (step == kChooseFile)
        known_.sheet.clear();
}

void StepRecorder::realigning(merge::KeyReadings readings) {
    // Outside a command, or with no readings checked, nothing is kept.
    if (depth_ > 0 && !readings.empty())
        realigning_ = readings;
}

QString StepRecorder::realignStep(merge::KeyReadings readings) {
    QString step = QStringLiteral("realign");
    // Walks every reading index in order, so the names follow the enumeration's order, whatever
    // order they were checked in.
    for (std::size_t r = 0; r < merge::kKeyReadingCount; ++r) {
        const auto reading = static_cast<merge::KeyReading>(r);
        if (readings.has(reading)) {
            const std::string_view name = merge::keyReadingName(reading);
            step += u' ' + QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
        }
    }
    return step;
}

void StepRecorder::beginAtCursor() {
    begin();
    // Only the outermost command notes the cursor; a row or column below 1 records "cursor none".
    if (depth_ != 1)
        return;
    const grid::MergeGrid* grid = workbench_.controls.高级表格1;
    const int row = grid->cursorRow();
    const int column = grid->cursorColumn();
    steps_ << (row >= 1 && column >= 1 ? QStringLiteral("cursor %1 %2").arg(row).arg(column)
                                       : QStringLiteral("cursor none"));
}

void StepRecorder::beginSelection(const merge::ColumnSelection& selection) {
    begin();
    if (depth_ == 1 && !selection.columns.empty()) {
        // The sheet the viewer shows is the one 表组合框 names; one picked in the
        // viewer's own tabs is chosen in the box first.
        const QComboBox* sheets = workbench_.controls.表组合框;
        // selection.sheet counts from 1; an index past the box's items gives an empty text and no
        // choose step.
        const QString sheet = sheets->itemText(selection.sheet - 1);
        if (!sheet.isEmpty() && sheet != sheets->currentText())
            steps_ << QStringLiteral("choose 表组合框 ") + sheet;
        steps_ << QStringLiteral("select ") + rangeText(selection);
    }
}

void StepRecorder::fileChosen(const QString& path) {
    begin();
    answeredFile(path);
    finish(kChooseFile);
}

QString StepRecorder::rangeText(const merge::ColumnSelection& selection) {
    QStringList blocks;
    const std::vector<int>& columns = selection.columns;
    // Runs of consecutive numbers become one block. Columns 3, 4, 5 and 7 give letter(3):letter(5)
    // and letter(7); with rows 2 to 9 they give letter(3)2:letter(5)9 and letter(7)2:letter(7)9.
    for (std::size_t i = 0; i < columns.size();) {
        std::size_t j = i;
        while (j + 1 < columns.size() && columns[j + 1] == columns[j] + 1)
            ++j;
        const QString first = letter(columns[i]);
        const QString last = letter(columns[j]);
        if (selection.rows)
            blocks << first + QString::number(selection.rows->first) + u':' + last +
                          QString::number(selection.rows->last);
        else
            blocks << (i == j ? first : first + u':' + last);
        i = j + 1;
    }
    return blocks.join(u',');
}

QByteArray StepRecorder::script(const QDateTime& when) const {
    QString text = QStringLiteral("# Vostrel 合并步骤，记录于 %1，程序版本 %2\n")
                       .arg(when.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                            QStringLiteral(VOSTREL_VERSION));
    text += QStringLiteral("# 重放：用 Vostrel 打开本文件（Ctrl+R 或拖到窗口上），"
                           "在文件对话框中选本月的文件；无显示器时 vostrel --batch 本文件\n");
    // The form as it stands ends the script, so the controls come back as they were.
    for (const QString& step : steps_ + formChanges(known_))
        text += step + u'\n';
    return text.toUtf8();
}

// Notices, saves and progress pass straight through; only questions, file choices and readings are
// reported to the recorder.
void RecordingDialogs::notice(const QString& caption, const QString& text) {
    inner_.notice(caption, text);
}

void RecordingDialogs::detailedNotice(const QString& caption, const QString& text,
                                      const QString& details) {
    inner_.detailedNotice(caption, text, details);
}

bool RecordingDialogs::noticeWithAction(const QString& caption, const QString& text,
                                        const QString& details, const QString& action) {
    return inner_.noticeWithAction(caption, text, details, action);
}

std::optional<merge::KeyReadings>
RecordingDialogs::chooseReadings(const QString& caption,
                                 const std::vector<ReadingChoice>& choices) {
    // Readings are reported only when the dialog was accepted.
    std::optional<merge::KeyReadings> readings = inner_.chooseReadings(caption, choices);
    if (readings)
        recorder_.realigning(*readings);
    return readings;
}

void RecordingDialogs::savedInto(const merge::FileDialogSpec& dialog) {
    inner_.savedInto(dialog);
}

bool RecordingDialogs::question(const QString& caption, const QString& text) {
    const bool ok = inner_.question(caption, text);
    recorder_.answered(ok);
    return ok;
}

std::optional<QString> RecordingDialogs::chooseFile(merge::FileDialogSpec& dialog) {
    std::optional<QString> chosen = inner_.chooseFile(dialog);
    // A cancelled dialog arrives as an empty path, which answeredFile records as "answer cancel"
    // and which cancels the command.
    recorder_.answeredFile(chosen.value_or(QString()));
    return chosen;
}

std::unique_ptr<merge::Progress> RecordingDialogs::startProgress(const QString& label) {
    return inner_.startProgress(label);
}

} // namespace vostrel::app
