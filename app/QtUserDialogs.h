#pragma once

#include "merge/UserDialogs.h"

namespace vostrel::app {

/// The window's own dialogs: QMessageBox for notices and questions (no parent,
/// application-modal), QFileDialog for the file dialogs (the filter entries'
/// visible texts exactly as given, the last confirmed path offered again) and
/// QProgressDialog for long commands.
class QtUserDialogs : public merge::UserDialogs {
public:
    void notice(const QString& caption, const QString& text) override;
    void detailedNotice(const QString& caption, const QString& text,
                        const QString& details) override;
    bool question(const QString& caption, const QString& text) override;
    std::optional<QString> chooseFile(merge::FileDialogSpec& dialog) override;
    std::unique_ptr<merge::Progress> startProgress(const QString& label) override;
};

/// Loads Qt's Chinese translation into the application whatever the locale, so
/// the standard buttons read "确定" and "取消". False when it cannot be found.
bool installChineseQtTranslation();

} // namespace vostrel::app
