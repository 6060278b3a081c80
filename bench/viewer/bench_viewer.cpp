// bench_viewer WORKBOOK
//     opens a workbook with the engine, shows it in the viewer window on the
//     offscreen platform, then shows its last sheet and its middle one. Prints
//     seconds (wall-clock and CPU) of each step, the sheets, how they are
//     chosen (tabs or the sheet chooser) and the peak memory.
#include "excel/engine/WorkbookFiles.h"
#include "excel/viewer/WorkbookViewer.h"

#include <QApplication>
#include <QComboBox>
#include <QTabBar>
#include <QTest>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

using namespace vostrel;

namespace {

struct Clock {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = cpuSeconds();

    static double cpuSeconds() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    void print(const char* what) const {
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        std::printf("%s: %.3f s (CPU %.3f s)\n", what, took, cpuSeconds() - cpu);
    }
};

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_viewer WORKBOOK\n");
        return 2;
    }
    const std::string path = argv[1];
    const std::string name = path.substr(path.rfind('/') + 1);

    const Clock opening;
    std::shared_ptr<const engine::Workbook> workbook = engine::openWorkbookFile(path);
    opening.print((name + ": engine open").c_str());
    const int sheets = static_cast<int>(workbook->sheetCount());

    excel::WorkbookViewer viewer;
    const Clock showing;
    viewer.showWorkbooks({{name, workbook}});
    if (!QTest::qWaitForWindowExposed(viewer.window()))
        return 1;
    QApplication::processEvents();
    showing.print((name + ": viewer shows " + std::to_string(sheets) + " sheets (" +
                   (viewer.tabBar()->isVisible() ? "tabs" : "sheet chooser") + ")")
                      .c_str());

    const Clock choosing;
    for (const int sheet : {sheets - 1, sheets / 2}) {
        viewer.showSheet(QString::fromStdString(workbook->sheet(sheet).name()));
        QApplication::processEvents();
        if (viewer.currentSheet() != sheet)
            return 1;
    }
    choosing.print((name + ": viewer shows the last and the middle sheet").c_str());
    std::printf("%s: peak %.0f MB\n", name.c_str(), peakKilobytes() / 1024.0);
    return 0;
}
