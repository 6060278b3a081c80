#include "grid/MergeGrid.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    vostrel::grid::MergeGrid grid;
    grid.resize(640, 480);
    grid.show();
    return application.exec();
}
