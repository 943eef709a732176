// The baseline of the start-up benchmark: a bare Qt program that shows an empty 950x700
// window, started with the application attributes the program itself sets before making
// its application object (KavlinWineBuilderApplication::setStartAttributes), so that
// neither side loads the GL driver or scales differently.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Start-up baseline"));
    window.resize(950, 700);
    window.show();
    return app.exec();
}
