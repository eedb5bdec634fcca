// The baseline of bench_startup: a bare Qt widgets program that shows a QMainWindow of the
// program's window size and runs its event loop.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
