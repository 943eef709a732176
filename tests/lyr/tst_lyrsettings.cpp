#include <core/ddesktopentry.h>
#include <core/dsettings.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Lyr::Core;

namespace {

const QByteArray schema = R"({"groups": [
  {"key": "basic", "name": "Basic", "groups": [
     {"key": "path", "name": "", "options": [{"key": "", "type": "lineedit", "default": ""}]},
     {"key": "log", "options": [{"key": "version", "type": "lineedit"}]}]},
  {"key": "view", "groups": [
     {"key": "expand", "options": [{"key": "", "type": "switchbutton", "default": true}]}]}
]})";

} // namespace

class TstLyrSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keysFromSchema();
    void badSchema_data();
    void badSchema();
    void roundTripThroughFile();
    void desktopEntry_data();
    void desktopEntry();
};

void TstLyrSettings::keysFromSchema()
{
    QPointer<DSettings> settings = DSettings::fromJson(schema);
    QVERIFY(settings);
    QCOMPARE(settings->keys(), QStringList({ "basic.path.", "basic.log.version", "view.expand." }));
    QCOMPARE(settings->getOption("basic.path."), QVariant(QString()));
    QCOMPARE(settings->getOption("basic.log.version"), QVariant(QString()));
    QCOMPARE(settings->getOption("view.expand."), QVariant(true));
    // The trailing dot is part of the key.
    QVERIFY(!settings->option("basic.path"));
    QVERIFY(!settings->getOption("basic.path").isValid());
    delete settings;
}

void TstLyrSettings::badSchema_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("not json") << QByteArray("groups");
    QTest::newRow("array") << QByteArray("[]");
    QTest::newRow("no groups") << QByteArray("{\"options\": []}");
}

void TstLyrSettings::badSchema()
{
    QFETCH(QByteArray, json);
    QTest::ignoreMessage(QtWarningMsg, "settings schema is not a JSON object with groups");
    QVERIFY(!DSettings::fromJson(json));
}

void TstLyrSettings::roundTripThroughFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.conf"));
    {
        QPointer<DSettings> settings = DSettings::fromJson(schema);
        settings->setBackend(new QSettingBackend(file));
        settings->setOption("basic.path.", QStringLiteral("/tmp/out"));
        settings->option("view.expand.")->setValue(false);
        QTest::ignoreMessage(QtWarningMsg, "no settings option \"basic.path\"");
        settings->setOption("basic.path", QStringLiteral("ignored"));
        settings->sync();
        delete settings;
    }
    QVERIFY(QFile::exists(file));
    // The file may hold secrets: only its owner reads it.
    QCOMPARE(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    QPointer<DSettings> again = DSettings::fromJson(schema);
    again->setBackend(new QSettingBackend(file));
    QCOMPARE(again->getOption("basic.path.").toString(), QStringLiteral("/tmp/out"));
    const QVariant expand = again->getOption("view.expand.");
    QCOMPARE(expand.type(), QVariant::Bool);
    QCOMPARE(expand.toBool(), false);
    QCOMPARE(again->getOption("basic.log.version").toString(), QString());
    delete again;
}

void TstLyrSettings::desktopEntry_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Exec"
                           << ""
                           << "wine start /unix C:\\x y.exe";
    QTest::newRow("exact locale") << "Name"
                                  << "zh_CN"
                                  << "Chinese name";
    QTest::newRow("language only") << "Name"
                                   << "de_AT"
                                   << "German name";
    QTest::newRow("no locale match") << "Name"
                                     << "fr_FR"
                                     << "Plain name";
    QTest::newRow("escapes") << "Comment"
                             << "fr_FR"
                             << "two\nlines and a\\";
    QTest::newRow("missing") << "Icon"
                             << ""
                             << "";
}

void TstLyrSettings::desktopEntry()
{
    QFETCH(QString, key);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.desktop"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# comment\n[Desktop Entry]\nName=Plain name\nName[zh_CN]=Chinese name\nName[de]=German name\n"
               "Comment=two\\nlines and a\\\\\nExec=wine start /unix C:\\\\x y.exe\nCategories=A;B\\;C;\n"
               "[Desktop Action x]\nName=Other\n");
    file.close();
    DDesktopEntry entry(path);
    QCOMPARE(entry.status(), DDesktopEntry::NoError);
    QCOMPARE(locale.isEmpty() ? entry.stringValue(key) : entry.localizedValue(key, locale), expected);
    QCOMPARE(entry.stringListValue("Categories"), QStringList({ "A", "B;C" }));
    QCOMPARE(entry.allGroups(), QStringList({ "Desktop Entry", "Desktop Action x" }));
}

QTEST_GUILESS_MAIN(TstLyrSettings)
#include "tst_lyrsettings.moc"
