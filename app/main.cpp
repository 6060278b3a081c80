#include "app/BatchRunner.h"
#include "app/BatchScript.h"
#include "app/MainWindow.h"
#include "app/QtUserDialogs.h"
#include "excel/StandardRegistry.h"

#include <QApplication>

#include <iostream>

int main(int argc, char* argv[]) {
    // The options `--batch SCRIPT` and `--help` belong to the scripted mode and
    // are dispatched here, before the window is built; it creates its own
    // application on the offscreen platform.
    if (vostrel::app::batch::isBatchCommandLine(argc, argv))
        return vostrel::app::batch::runBatchCommandLine(argc, argv);
    QApplication application(argc, argv);
    vostrel::app::nameApplication();
    // Ties the window to the installed desktop entry (its name and icon).
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.vostrel.Vostrel"));
    // What is left after Qt has taken its own options: at most one FILE.
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 2 || (arguments.size() == 2 && arguments[1].startsWith(u'-'))) {
        const QByteArray usage = vostrel::app::batch::usageText().toUtf8();
        std::cerr.write(usage.constData(), usage.size());
        return 2;
    }
    vostrel::app::installChineseQtTranslation();
    return vostrel::app::runMainWindow(vostrel::excel::standardRegistry(), nullptr,
                                       arguments.size() == 2 ? arguments[1] : QString());
}
