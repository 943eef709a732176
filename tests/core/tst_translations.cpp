// The translation is chosen from LANG when the application object is made.
#include <app/kavlinwinebuilderapplication.h>
#include <app/programsubsystems.h>

#include <QtTest>

// Looks up two source strings in Chinese after main has built the application object under a zh_CN
// LANG.
class TstTranslations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chineseFromLang()
    {
        // The variable comes from whoever starts the test; a different LANG fails here instead of
        // looking like a missing translation below.
        QCOMPARE(qEnvironmentVariable("LANG"), QStringLiteral("zh_CN.UTF-8"));
        QCOMPARE(
            QCoreApplication::translate("KavlinWineBuilderApplication", "Agree"), QStringLiteral("同意"));
        QCOMPARE(QCoreApplication::translate("Main", "Run as DBus service without UI"),
            QStringLiteral("作为无界面的 DBus 服务运行"));
    }
};

int main(int argc, char *argv[])
{
    ProgramSubsystems subsystems;
    KavlinWineBuilderApplication app(argc, argv, subsystems);
    TstTranslations test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_translations.moc"
