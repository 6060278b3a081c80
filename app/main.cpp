#include "MainWindow.h"
#include "QtUserDialogs.h"
#include "excel/StandardRegistry.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    vostrel::app::installChineseQtTranslation();
    // The options `--batch SCRIPT` and `--help` belong to the scripted mode and
    // are dispatched here, before the window is built.
    return vostrel::app::runMainWindow(vostrel::excel::standardRegistry());
}
