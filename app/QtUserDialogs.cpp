#include "app/QtUserDialogs.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSpacerItem>
#include <QTextEdit>
#include <QTranslator>
#include <QVBoxLayout>

#include <cmath>

#include <algorithm>

namespace vostrel::app {

namespace {

/// A message box sizes itself to its text; a spacer across its layout keeps it
/// at least `width` wide (its minimum width alone is overridden).
void keepAtLeast(QMessageBox& box, int width) {
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
}

/// The box's details (one record a line, such as the key alignment's report)
/// unwrapped and, up to most of the screen's width, wide enough for the longest
/// line: Qt's own 100-odd pixels would break a key across lines.
void showLinesWhole(QMessageBox& box, const QString& details) {
    auto* text = box.findChild<QTextEdit*>();
    if (!text)
        return;
    text->setLineWrapMode(QTextEdit::NoWrap);
    const QFontMetrics metrics(text->font());
    int widest = 0;
    for (const QString& line : details.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    int width = widest + 2 * text->frameWidth() +
                2 * static_cast<int>(std::ceil(text->document()->documentMargin())) +
                text->verticalScrollBar()->sizeHint().width() + metrics.averageCharWidth();
    const QScreen* screen = box.parentWidget() ? box.parentWidget()->screen() : box.screen();
    if (screen)
        width = std::min(width, screen->availableGeometry().width() * 4 / 5);
    text->setMinimumWidth(width);
}

QSettings settings() {
    return QSettings(QStringLiteral("Vostrel"), QStringLiteral("Vostrel"));
}

} // namespace

QtUserDialogs::QtUserDialogs(QWidget* window) : window_(window) {}

QString QtUserDialogs::openFolderKey() {
    return QStringLiteral("dialogs/openFolder");
}

QString QtUserDialogs::saveFolderKey() {
    return QStringLiteral("dialogs/saveFolder");
}

void QtUserDialogs::notice(const QString& caption, const QString& text) {
    detailedNotice(caption, text, QString());
}

void QtUserDialogs::detailedNotice(const QString& caption, const QString& text,
                                   const QString& details) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, window_);
    box.setWindowModality(Qt::ApplicationModal);
    keepAtLeast(box, kMinimumBoxWidth);
    if (!details.isEmpty()) {
        box.setDetailedText(details);
        showLinesWhole(box, details);
    }
    box.exec();
}

bool QtUserDialogs::noticeWithAction(const QString& caption, const QString& text,
                                     const QString& details, const QString& action) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, window_);
    box.setWindowModality(Qt::ApplicationModal);
    keepAtLeast(box, kMinimumBoxWidth);
    if (!details.isEmpty())
        box.setDetailedText(details);
    QPushButton* offer = box.addButton(action, QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    return box.clickedButton() == offer;
}

std::optional<merge::KeyReadings>
QtUserDialogs::chooseReadings(const QString& caption, const std::vector<ReadingChoice>& choices) {
    QDialog dialog(window_);
    dialog.setWindowTitle(caption);
    dialog.setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(&dialog);
    std::vector<std::pair<QCheckBox*, merge::KeyReading>> boxes;
    for (const ReadingChoice& choice : choices) {
        auto* box = new QCheckBox(choice.label, &dialog);
        box->setChecked(true);
        layout->addWidget(box);
        boxes.emplace_back(box, choice.reading);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    merge::KeyReadings readings;
    for (const auto& [box, reading] : boxes) {
        if (box->isChecked())
            readings = readings | reading;
    }
    return readings;
}

bool QtUserDialogs::question(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                    window_);
    box.setWindowModality(Qt::ApplicationModal);
    keepAtLeast(box, kMinimumBoxWidth);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Ok);
}

std::optional<QString> QtUserDialogs::chooseFile(merge::FileDialogSpec& fileDialog) {
    QFileDialog dialog(window_);
    dialog.setWindowModality(Qt::ApplicationModal);
    // Qt's own dialog, so that the filter entries read exactly as given.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Each entry shows only its text; the patterns after it decide what is listed.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setOption(QFileDialog::ReadOnly, false);
    QStringList entries;
    for (const merge::FileDialogSpec::Filter& filter : fileDialog.filters)
        entries << filter.text + QLatin1Char('(') + filter.patterns + QLatin1Char(')');
    dialog.setNameFilters(entries);
    if (!entries.isEmpty())
        dialog.selectNameFilter(entries.front());
    if (fileDialog.kind == merge::FileDialogSpec::Kind::Open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    }
    // An entry may give a suffix for a name typed without one.
    const auto suffixOf = [&fileDialog, entries](const QString& entry) {
        for (std::size_t i = 0; i < fileDialog.filters.size(); ++i) {
            if (entry == entries[static_cast<qsizetype>(i)] || entry == fileDialog.filters[i].text)
                return fileDialog.filters[i].defaultSuffix;
        }
        return QString();
    };
    if (!entries.isEmpty())
        dialog.setDefaultSuffix(suffixOf(entries.front()));
    QObject::connect(
        &dialog, &QFileDialog::filterSelected, &dialog,
        [&dialog, suffixOf](const QString& entry) { dialog.setDefaultSuffix(suffixOf(entry)); });

    const bool opening = fileDialog.kind == merge::FileDialogSpec::Kind::Open;
    QSettings remembered = settings();
    const QString folderKey = opening ? openFolderKey() : saveFolderKey();
    if (!fileDialog.fileName.isEmpty()) {
        dialog.selectFile(fileDialog.fileName);
    } else {
        // The folder last used, by this dialog or else by the other one.
        QString folder = remembered.value(folderKey).toString();
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            folder = remembered.value(opening ? saveFolderKey() : openFolderKey()).toString();
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            dialog.setDirectory(folder);
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    fileDialog.fileName = chosen.front();
    // A save's folder once the file is written (savedInto).
    if (opening)
        remembered.setValue(folderKey, QFileInfo(fileDialog.fileName).absolutePath());
    return fileDialog.fileName;
}

void QtUserDialogs::savedInto(const merge::FileDialogSpec& fileDialog) {
    if (fileDialog.fileName.isEmpty())
        return;
    settings().setValue(saveFolderKey(), QFileInfo(fileDialog.fileName).absolutePath());
}

namespace {

/// Shown once the command has run for half a second; lets window messages
/// through at most every 30 ms.
class DialogProgress : public merge::Progress {
public:
    explicit DialogProgress(const QString& label) {
        dialog_.setWindowModality(Qt::ApplicationModal);
        dialog_.setWindowTitle(QString::fromUtf16(kProgramName));
        dialog_.setLabelText(label);
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
        dialog_.setRange(0, kSteps);
        dialog_.setMinimumDuration(kShowAfterMs);
        started_.start();
        pumped_.start();
        checked_.start();
    }

    bool step(std::uint64_t done, std::uint64_t total) override {
        // Reading the clock costs as much as a short step itself: it is read
        // every `stride_` calls, a stride that doubles while the calls between
        // two readings take under a millisecond and drops back to 1 when they
        // take longer, so a command of slow steps is still checked every step.
        if (--countdown_ > 0)
            return !dialog_.wasCanceled();
        const qint64 sinceCheck = checked_.nsecsElapsed();
        checked_.restart();
        if (sinceCheck < kQuickCheckNs)
            stride_ = std::min(stride_ * 2, kMaxStride);
        else
            stride_ = 1;
        countdown_ = stride_;
        if (pumped_.elapsed() < kPumpEveryMs)
            return !dialog_.wasCanceled();
        pumped_.restart();
        if (!dialog_.isVisible() && started_.elapsed() >= kShowAfterMs)
            dialog_.show();
        const double part =
            total == 0 ? 0.0
                       : static_cast<double>(std::min(done, total)) / static_cast<double>(total);
        if (dialog_.isVisible())
            dialog_.setValue(static_cast<int>(part * kSteps));
        // Until the modal dialog is up, clicks and keys wait in the queue, so no
        // other command can start while this one runs.
        QCoreApplication::processEvents(dialog_.isVisible() ? QEventLoop::AllEvents
                                                            : QEventLoop::ExcludeUserInputEvents);
        return !dialog_.wasCanceled();
    }

private:
    static constexpr int kSteps = 1000;
    static constexpr int kShowAfterMs = 500;
    static constexpr int kPumpEveryMs = 30;
    static constexpr qint64 kQuickCheckNs = 1'000'000;
    static constexpr int kMaxStride = 64;
    QProgressDialog dialog_;
    QElapsedTimer started_;
    QElapsedTimer pumped_;
    QElapsedTimer checked_;
    int stride_ = 1;
    int countdown_ = 1;
};

} // namespace

std::unique_ptr<merge::Progress> QtUserDialogs::startProgress(const QString& label) {
    return std::make_unique<DialogProgress>(label);
}

void nameApplication() {
    QCoreApplication::setApplicationName(QString::fromUtf16(kProgramName));
}

namespace {

/// Qt 6 names the kinds of entries in the file dialog under a context that its
/// Chinese translation (made when Qt 5 named them in QFileSystemModel) lacks, so
/// its type column would read "Folder": those few texts.
class FileKindTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0 || !source)
            return {};
        static const std::pair<const char*, const char16_t*> kTexts[] = {
            {"Drive", u"驱动器"},      {"Folder", u"文件夹"}, {"File Folder", u"文件夹"},
            {"Shortcut", u"快捷方式"}, {"Alias", u"替身"},    {"Unknown", u"未知"}};
        for (const auto& [english, chinese] : kTexts) {
            if (qstrcmp(source, english) == 0)
                return QString::fromUtf16(chinese);
        }
        return {};
    }
};

} // namespace

bool installChineseQtTranslation() {
    auto* app = QCoreApplication::instance();
    if (!app)
        return false;
    auto* translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    QCoreApplication::installTranslator(new FileKindTexts(app));
    return true;
}

} // namespace vostrel::app
