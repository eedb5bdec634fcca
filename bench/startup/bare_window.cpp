// The baseline of bench_startup: a bare Qt widgets program that shows a QMainWindow of the
// program's window size and runs its event loop. With --raster it makes the same choice the
// program makes (windows as plain raster surfaces, no OpenGL set up), so the program can also be
// held against a peer that skips that work too.
#include <QApplication>
#include <QMainWindow>

#include <cstring>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--raster") == 0)
        QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
