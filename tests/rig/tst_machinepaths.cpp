/*
 * Sets environment variables and checks the folder that MachinePaths derives from them. A data row
 * names a variable, its value, the expected path and the function to ask, and one body runs all
 * rows.
 */
#include "machinepaths.h"

#include <QtTest>

class TestMachinePaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void overridesAndDefaults_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        // 0 asks shareDir(), any other number bottlesDir().
        QTest::addColumn<int>("which");
        QTest::newRow("share override, cleaned") << QByteArray("KAVLIN_WINE_BUILDER_SHARE_DIR")
                                                 << "/tmp/x//share/" << "/tmp/x/share" << 0;
        // An empty value makes the body unset the variable, which is how a row asks for the
        // default.
        QTest::newRow("share default") << QByteArray("KAVLIN_WINE_BUILDER_SHARE_DIR") << ""
                                       << "/opt/apps/kavlin-wine-builder/files/share/kavlin-wine-builder" << 0;
        QTest::newRow("bottles override") << QByteArray("KAVLIN_WINE_BOTTLES_DIR") << "/srv/b" << "/srv/b" << 1;
        QTest::newRow("bottles follow XDG_DATA_HOME") << QByteArray("KAVLIN_WINE_BOTTLES_DIR") << ""
                                                      << "/xdg/kavlin-wine-bottles" << 1;
    }
    void overridesAndDefaults()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QFETCH(int, which);
        const QByteArray oldValue = qgetenv(variable.constData());
        const QByteArray oldData = qgetenv("XDG_DATA_HOME");
        // Set for all rows, so the bottles default is /xdg/kavlin-wine-bottles on any machine. The
        // rows share one process, so a path cached at the first call would fail later ones.
        qputenv("XDG_DATA_HOME", "/xdg");
        if (value.isEmpty())
            qunsetenv(variable.constData());
        else
            qputenv(variable.constData(), value.toUtf8());
        QCOMPARE(which == 0 ? MachinePaths::shareDir() : MachinePaths::bottlesDir(), expected);
        qputenv(variable.constData(), oldValue);
        qputenv("XDG_DATA_HOME", oldData);
    }
};

QTEST_GUILESS_MAIN(TestMachinePaths)
#include "tst_machinepaths.moc"
