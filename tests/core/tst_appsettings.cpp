/*
 * Runs Qt Test cases against the settings object that appSettings() returns and the helpers built
 * on it, using real files under the home folder. The slots run in declaration order and share
 * those settings, so what one stores is still there for the next. The first case needs a home
 * where the settings folder does not exist yet; later ones write options, read them back and check
 * which save folder is chosen.
 */
#include <core/appsettings.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

class TstAppSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshUser();
    void roundTrip();
    void debSavePath_data();
    void debSavePath();
};

void TstAppSettings::freshUser()
{
    const QString folder = QDir::homePath() + "/.config/kavlin/kavlin-wine-builder";
    // Must come before the first appSettings() call, which creates this folder. A second run in
    // the same home fails here.
    QVERIFY(!QDir(folder).exists());
    const auto settings = appSettings();
    QVERIFY(settings);
    QVERIFY(QDir(folder).exists());
    QCOMPARE(settings->keys(),
        QStringList({ "basic.deb_save_path.", "basic.update_log.version", "basic.wineversion.checktime",
            "feedback.cfg.base_url", "feedback.cfg.secret", "community.submission.contact_key", "client.base_url.",
            "bottles_configview.expand_toolbar." }));
    QVERIFY(isConfigToolbarExpanded());
    QCOMPARE(settings->getOption("basic.update_log.version").toString(), QString());
    // The feedback signing secret is a setting whose default is the service's shared secret.
    QVERIFY(!settings->getOption("feedback.cfg.secret").toString().isEmpty());
    // Keys match exactly: without its final dot this name finds no option, although
    // "client.base_url." is among the keys above.
    QVERIFY(!settings->option("client.base_url"));
}

void TstAppSettings::roundTrip()
{
    setConfigToolbarExpanded(false);
    appSettings()->setOption("client.base_url.", QStringLiteral("https://example.test"));
    // The check below opens the file through a separate QSettings, so the values have to be on
    // disk first.
    appSettings()->sync();
    const QString file = QDir::homePath() + "/.config/kavlin/kavlin-wine-builder/settings.conf";
    QVERIFY(QFile::exists(file));
    QSettings stored(file, QSettings::IniFormat);
    QCOMPARE(stored.value("client.base_url.").toString(), QStringLiteral("https://example.test"));
    QCOMPARE(stored.value("bottles_configview.expand_toolbar.").toString(), QStringLiteral("false"));
    QVERIFY(!isConfigToolbarExpanded());
    setConfigToolbarExpanded(true);
    QVERIFY(isConfigToolbarExpanded());
}

void TstAppSettings::debSavePath_data()
{
    // The bracketed marks stand for paths under the home folder, which debSavePath() fills in; an
    // empty value passes through unchanged.
    QTest::addColumn<QString>("stored"); // "<dir>", "<gone>", "<file>", "" or a path
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<QString>("warning");
    QTest::newRow("nothing stored") << "" << true << "\"\" not writable, try to use desktop";
    QTest::newRow("a folder") << "<dir>" << false << "";
    QTest::newRow("a deleted folder") << "<gone>" << true << "not writable, try to use desktop";
    QTest::newRow("a regular file") << "<file>" << true << "not a dir & writable, try to create it";
}

void TstAppSettings::debSavePath()
{
    QFETCH(QString, stored);
    QFETCH(bool, desktop);
    QFETCH(QString, warning);
    const QString home = QDir::homePath();
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    QDir().mkpath(home + "/out");
    // Opening for writing creates an empty file, and the temporary closes it at the end of the
    // statement.
    QFile(home + "/plain").open(QIODevice::WriteOnly);
    stored.replace("<dir>", home + "/out")
        .replace("<gone>", home + "/gone")
        .replace("<file>", home + "/plain");
    appSettings()->setOption("basic.deb_save_path.", stored);

    QStringList warnings;
    // A message handler is a plain function pointer, so its lambda cannot capture; it reaches the
    // current row's list through this static pointer.
    static QStringList *sink = nullptr;
    sink = &warnings;
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
              if (type == QtWarningMsg)
                  *sink << text;
          });
    const QString result = ::debSavePath();
    // Restored before the comparisons, because a failing QCOMPARE returns at once and would leave
    // a handler writing to a destroyed list.
    qInstallMessageHandler(previous);

    const QString desktopFolder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QCOMPARE(result, desktop ? desktopFolder : stored);
    // The fallback is also written back: for "<gone>" the option now holds the desktop folder.
    QCOMPARE(appSettings()->getOption("basic.deb_save_path.").toString(), result);
    if (warning.isEmpty())
        QCOMPARE(warnings, QStringList());
    else
        QVERIFY2(!warnings.isEmpty() && warnings.first().contains(warning), qPrintable(warnings.join('|')));

    // Once the desktop is stored, asking again gives it without a warning.
    warnings.clear();
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtWarningMsg)
            *sink << text;
    });
    QCOMPARE(::debSavePath(), result);
    qInstallMessageHandler(previous);
    QCOMPARE(warnings, QStringList());
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // These two names match the folder levels that freshUser() and roundTrip() expect under
    // .config.
    app.setOrganizationName("kavlin");
    app.setApplicationName("kavlin-wine-builder");
    TstAppSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appsettings.moc"
