#include "app/BatchRunner.h"
#include "app/MainWindow.h"
#include "app/QtUserDialogs.h"
#include "excel/StandardRegistry.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // The options `--batch SCRIPT` and `--help` belong to the scripted mode and
    // are dispatched here, before the window is built; it creates its own
    // application on the offscreen platform.
    if (vostrel::app::batch::isBatchCommandLine(argc, argv))
        return vostrel::app::batch::runBatchCommandLine(argc, argv);
    QApplication application(argc, argv);
    vostrel::app::installChineseQtTranslation();
    return vostrel::app::runMainWindow(vostrel::excel::standardRegistry());
}
