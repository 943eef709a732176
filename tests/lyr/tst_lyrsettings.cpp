/*
 * Checks that settings described by a JSON schema, desktop entries and configuration values come
 * back right from real files, and that defaults apply where a file cannot be used. The tests share
 * only the schema text; files and settings objects are made inside the test that uses them. A
 * stored value is proved by a second object: the first writes and is destroyed, then a new one
 * reads the same path. Expected warnings are announced before the call that logs them.
 */
#include <core/dconfig.h>
#include <core/ddesktopentry.h>
#include <core/dsettings.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Lyr::Core;

namespace {

// Keys are joined with dots from the groups down to the option, so an option whose own key is
// empty ends in a dot: "basic", "path" and "" give "basic.path.". The "version" option has no
// default on purpose of the check in keysFromSchema().
const QByteArray schema = R"({"groups": [
  {"key": "basic", "name": "Basic", "groups": [
     {"key": "path", "name": "", "options": [{"key": "", "type": "lineedit", "default": ""}]},
     {"key": "log", "options": [{"key": "version", "type": "lineedit"}]}]},
  {"key": "view", "groups": [
     {"key": "expand", "options": [{"key": "", "type": "switchbutton", "default": true}]}]}
]})";

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table of rows for the
// test of the same name.
class TstLyrSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keysFromSchema();
    void badSchema_data();
    void badSchema();
    void roundTripThroughFile();
    void workingCopyNotWritten();
    void desktopEntry_data();
    void desktopEntry();
    void plantedFiles_data();
    void plantedFiles();
};

void TstLyrSettings::keysFromSchema()
{
    QPointer<DSettings> settings = DSettings::fromJson(schema);
    QVERIFY(settings);
    // The order counts too: keys come in schema order, nested groups included.
    QCOMPARE(settings->keys(), QStringList({ "basic.path.", "basic.log.version", "view.expand." }));
    QCOMPARE(settings->getOption("basic.path."), QVariant(QString()));
    // An option without a default reads as an empty string, which is a valid QVariant; only an
    // unknown key gives an invalid one.
    QCOMPARE(settings->getOption("basic.log.version"), QVariant(QString()));
    QCOMPARE(settings->getOption("view.expand."), QVariant(true));
    // The trailing dot is part of the key.
    QVERIFY(!settings->option("basic.path"));
    QVERIFY(!settings->getOption("basic.path").isValid());
    delete settings;
}

void TstLyrSettings::badSchema_data()
{
    // Three ways to fail: text that does not parse, valid JSON that is not an object, and an
    // object without "groups".
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("not json") << QByteArray("groups");
    QTest::newRow("array") << QByteArray("[]");
    QTest::newRow("no groups") << QByteArray("{\"options\": []}");
}

void TstLyrSettings::badSchema()
{
    QFETCH(QByteArray, json);
    // Must come before the call. The test also fails if this exact warning is never logged.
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
        // One value goes in through the settings and the next through the option itself; both ways
        // must reach the file.
        settings->setOption("basic.path.", QStringLiteral("/tmp/out"));
        settings->option("view.expand.")->setValue(false);
        // Without its trailing dot the key names no option, so the value is dropped with a warning
        // and "/tmp/out" must survive.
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
    // The stored false differs from the schema's default true, so a default cannot pass for it.
    // The type is checked apart because the text "false" would also give toBool() == false.
    const QVariant expand = again->getOption("view.expand.");
    QCOMPARE(expand.type(), QVariant::Bool);
    QCOMPARE(expand.toBool(), false);
    QCOMPARE(again->getOption("basic.log.version").toString(), QString());
    delete again;
}

// Where the stored settings cannot be copied to the working copy (the disk is full, here a
// file size limit below their size), the defaults apply for the run and the stored file is
// never written over, neither at a sync nor at the end; no part of a copy is left.
void TstLyrSettings::workingCopyNotWritten()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.conf"));
    // In the file the line reads path\=/stored/path, the backslash standing where the option's key
    // has its last dot. The padding brings the file to at least 64 KiB, far over the 4096 byte
    // limit set below, so a copy must fail part way.
    QByteArray stored = "[basic]\npath\\=/stored/path\n[padding]\n";
    for (int i = 0; stored.size() < 64 * 1024; ++i)
        stored += "key" + QByteArray::number(i) + "=" + QByteArray(100, 'v') + "\n";
    {
        // The block closes the file, so all its bytes are written before the limit is lowered.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(stored), qint64(stored.size()));
    }
    QPointer<DSettings> settings = DSettings::fromJson(schema);
    {
        // A write past the limit fails with EFBIG instead of ending the process.
        struct sigaction ignore {}, previous {};
        ignore.sa_handler = SIG_IGN;
        QCOMPARE(::sigaction(SIGXFSZ, &ignore, &previous), 0);
        rlimit limit {}, before {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        // Only the soft limit changes. The hard one stays as it was, which lets the process raise
        // the soft one again.
        limit = before;
        limit.rlim_cur = 4096;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^settings not read, the defaults apply and changes are not saved: cannot write .*")));
        // The copy is attempted in this constructor, so the limit need only last until it returns.
        // With the limit lifted before the sync below, an unchanged file shows that the backend
        // holds back, not that the system refused the write.
        auto *backend = new QSettingBackend(file);
        ::setrlimit(RLIMIT_FSIZE, &before);
        ::sigaction(SIGXFSZ, &previous, nullptr);
        settings->setBackend(backend);
    }
    // The default, not "/stored/path": nothing was taken from the file.
    QCOMPARE(settings->getOption("basic.path."), QVariant(QString()));
    settings->setOption("basic.path.", QStringLiteral("/tmp/out"));
    settings->sync();
    delete settings;
    QFile again(file);
    QVERIFY(again.open(QIODevice::ReadOnly));
    QVERIFY(again.readAll() == stored);
}

void TstLyrSettings::desktopEntry_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    // The file holds two backslashes after "C:", which read back as one.
    QTest::newRow("plain") << "Exec"
                           << ""
                           << "wine start /unix C:\\x y.exe";
    QTest::newRow("exact locale") << "Name"
                                  << "zh_CN"
                                  << "Chinese name";
    // There is no Name[de_AT], so the lookup falls back to Name[de].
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
    // The second group has a Name as well; "Plain name" must still come from the first.
    file.write("# comment\n[Desktop Entry]\nName=Plain name\nName[zh_CN]=Chinese name\nName[de]=German name\n"
               "Comment=two\\nlines and a\\\\\nExec=wine start /unix C:\\\\x y.exe\nCategories=A;B\\;C;\n"
               "[Desktop Action x]\nName=Other\n");
    file.close();
    DDesktopEntry entry(path);
    QCOMPARE(entry.status(), DDesktopEntry::NoError);
    QCOMPARE(locale.isEmpty() ? entry.stringValue(key) : entry.localizedValue(key, locale), expected);
    // The file has A;B\;C; where the escaped semicolon belongs to the item and the closing one
    // adds no empty item.
    QCOMPARE(entry.stringListValue("Categories"), QStringList({ "A", "B;C" }));
    QCOMPARE(entry.allGroups(), QStringList({ "Desktop Entry", "Desktop Action x" }));
}

// The settings file, a desktop entry and the configuration values lie in the user's home,
// where a program of a bottle can put a pipe (an open would wait for ever), a link to a
// file of the user or a huge file in their place: none is read, the defaults apply, and a
// write puts a regular file of the user's in its place, never writing through a link.
void TstLyrSettings::plantedFiles_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("planted");
    // Three readers times four planted things, less the one pair skipped below, make 11 rows, such
    // as "settings, pipe".
    for (const char *reader : { "settings", "desktop entry", "configuration" }) {
        for (const char *planted : { "pipe", "link to a secret", "link to a device", "too large" }) {
            // A desktop entry may be a link (the desktop follows it too); it is only read.
            if (QByteArray(reader) != "desktop entry" || QByteArray(planted) != "link to a secret")
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(reader, planted))) << reader << planted;
        }
    }
}

void TstLyrSettings::plantedFiles()
{
    QFETCH(QString, reader);
    QFETCH(QString, planted);
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("secret"));
    const QByteArray secretContent("[Desktop Entry]\nName=SECRET\n");
    QFile secretFile(secret);
    QVERIFY(secretFile.open(QIODevice::WriteOnly));
    secretFile.write(secretContent);
    secretFile.close();
    // DConfig is given names, not a path, so its files must lie under the standard folders instead
    // of the temporary one.
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QString at = dir.filePath(QStringLiteral("planted"));
    if (reader == QLatin1String("configuration")) {
        QVERIFY(QDir().mkpath(dataHome + QStringLiteral("/lyr/configs/app")));
        QFile defaults(dataHome + QStringLiteral("/lyr/configs/app/org.planted.json"));
        QVERIFY(defaults.open(QIODevice::WriteOnly));
        defaults.write(R"({"contents": {"mode": {"value": "auto"}}})");
        defaults.close();
        QVERIFY(QDir().mkpath(configHome + QStringLiteral("/lyr/configs/app")));
        at = configHome + QStringLiteral("/lyr/configs/app/org.planted.json");
        // The row before leaves a regular file here, and neither mkfifo() nor a link can be made
        // over an existing name.
        QFile::remove(at);
    }
    const QByteArray where = QFile::encodeName(at);
    if (planted == QLatin1String("pipe")) {
        QCOMPARE(::mkfifo(where.constData(), 0600), 0);
    } else if (planted == QLatin1String("link to a secret")) {
        QVERIFY(QFile::link(secret, at));
    } else if (planted == QLatin1String("link to a device")) {
        // Reading this device never reaches an end, so reading until the end would not return.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), at));
    } else {
        QFile huge(at);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // One byte over the bound; resizing sets the length without writing that much data.
        QVERIFY(huge.resize(QSettingBackend::maxFileBytes + 1));
    }

    if (reader == QLatin1String("desktop entry")) {
        // Desktop entries are only read here, so the checks of a write further down do not apply.
        QCOMPARE(DDesktopEntry(at).status(), DDesktopEntry::AccessError);
        return;
    }
    if (reader == QLatin1String("settings")) {
        QPointer<DSettings> settings = DSettings::fromJson(schema);
        settings->setBackend(new QSettingBackend(at));
        QCOMPARE(settings->getOption("basic.path."), QVariant(QString()));
        settings->setOption("basic.path.", QStringLiteral("/tmp/out"));
        settings->sync();
        delete settings;
        QPointer<DSettings> again = DSettings::fromJson(schema);
        again->setBackend(new QSettingBackend(at));
        // Only a write that replaced the planted thing lets a new object read this value.
        QCOMPARE(again->getOption("basic.path."), QVariant(QStringLiteral("/tmp/out")));
        delete again;
    } else {
        {
            // The block ends this object before a second one reads, so the value must come from
            // the file.
            DConfig config(QStringLiteral("org.planted"), QStringLiteral("app"));
            QCOMPARE(config.value(QStringLiteral("mode")), QVariant(QStringLiteral("auto")));
            config.setValue(QStringLiteral("mode"), QStringLiteral("manual"));
        }
        QCOMPARE(DConfig(QStringLiteral("org.planted"), QStringLiteral("app")).value(QStringLiteral("mode")),
                 QVariant(QStringLiteral("manual")));
    }
    struct stat st {};
    // lstat() looks at the name itself. stat() would follow a link left in place and report the
    // regular file behind it.
    QCOMPARE(::lstat(where.constData(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    // A write through the link would have changed this content.
    QVERIFY(secretFile.open(QIODevice::ReadOnly));
    QCOMPARE(secretFile.readAll(), secretContent);
}

// Makes a QCoreApplication only, so the tests need no display.
QTEST_GUILESS_MAIN(TstLyrSettings)
#include "tst_lyrsettings.moc"
