// Entry point of the desktop program.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("PELM Vexaria"));
    window.resize(950, 700);
    window.show();
    return app.exec();
}
