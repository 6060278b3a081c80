#pragma once

#include "merge/UserDialogs.h"

#include <QPointer>

class QWidget;

namespace vostrel::app {

/// The window's own dialogs: QMessageBox for notices and questions (parented to
/// the window so they appear centred over it, application-modal, never narrower
/// than kMinimumBoxWidth so the caption is whole), QFileDialog for the file
/// dialogs (the filter entries' visible texts exactly as given, the last
/// confirmed path offered again, the folder last opened from or saved into
/// remembered between runs)
/// and QProgressDialog for long commands.
class QtUserDialogs : public merge::UserDialogs {
public:
    /// `window` parents the dialogs; null shows them on their own.
    explicit QtUserDialogs(QWidget* window = nullptr);

    /// Narrowest notice or question: room for the caption beside the buttons a
    /// window manager puts in the title bar.
    static constexpr int kMinimumBoxWidth = 280;
    /// QSettings keys of the folders the open and save dialogs last used.
    static QString openFolderKey();
    static QString saveFolderKey();

    void notice(const QString& caption, const QString& text) override;
    void detailedNotice(const QString& caption, const QString& text,
                        const QString& details) override;
    bool noticeWithAction(const QString& caption, const QString& text, const QString& details,
                          const QString& action) override;
    std::optional<merge::KeyReadings>
    chooseReadings(const QString& caption, const std::vector<ReadingChoice>& choices) override;
    bool question(const QString& caption, const QString& text) override;
    std::optional<QString> chooseFile(merge::FileDialogSpec& dialog) override;
    void savedInto(const merge::FileDialogSpec& dialog) override;
    std::unique_ptr<merge::Progress> startProgress(const QString& label) override;

private:
    QPointer<QWidget> window_;
};

/// The program's name as the desktop shows it, and the caption of the progress window.
inline constexpr char16_t kProgramName[] = u"Vostrel";

/// Names the application "Vostrel" (its name and so its display name). Only the
/// name is set: an explicit display name would be appended to every window's
/// caption on X11, and the notices' captions are given exactly.
void nameApplication();

/// Loads Qt's Chinese translation into the application whatever the locale, so
/// the standard buttons read "确定" and "取消", with the file dialog's kinds of
/// entries ("文件夹") it lacks for Qt 6. False when it cannot be found.
bool installChineseQtTranslation();

} // namespace vostrel::app
