#include "bottlestore.h"
#include "componentrepository.h"
#include "prefixtools.h"
#include "winerunner.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <qplatformdefs.h>

// The daemon's file-level pieces without a bus: bottle names, the configuration file,
// registry files, shortcut files and the unpacking of untrusted archives.

namespace {

// Writes a little-endian number of `size` bytes into `bytes` at `offset`.
void putLittleEndian(QByteArray &bytes, int offset, quint32 value, int size = 4)
{
    for (int i = 0; i < size; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xff);
}

} // namespace

class TestDaemonStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Builds a tar archive with python's tarfile, which can write any entry name.
    QString makeTar(const QString &name, const QString &script)
    {
        const QString path = m_dir.filePath(name);
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import io, sys, tarfile\n"
                                     "t = tarfile.open(sys.argv[1], 'w:gz')\n"
                                     "def add(n, data=b'x', kind=tarfile.REGTYPE, link=''):\n"
                                     "    i = tarfile.TarInfo(n); i.type = kind; i.linkname = link; i.size = len(data) if kind == tarfile.REGTYPE else 0\n"
                                     "    t.addfile(i, io.BytesIO(data) if kind == tarfile.REGTYPE else None)\n")
                          + script + QStringLiteral("\nt.close()\n"),
                      path});
        python.waitForFinished();
        return python.exitCode() == 0 ? path : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("KAVLIN_WINE_BOTTLES_DIR", m_dir.filePath(QStringLiteral("bottles")).toUtf8());
        QDir().mkpath(m_dir.filePath(QStringLiteral("bottles/outer")));
        QFile outer(m_dir.filePath(QStringLiteral("bottles/outer/bottle.yml")));
        QVERIFY(outer.open(QIODevice::WriteOnly));
    }

    void bottleNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "my-app" << true;
        QTest::newRow("group") << "public/app" << true;
        QTest::newRow("catalogue") << "program-1234" << true;
        QTest::newRow("unicode") << QString::fromUtf8("微信") << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "  " << false;
        QTest::newRow("absolute") << "/etc" << false;
        QTest::newRow("dotdot") << "../x" << false;
        QTest::newRow("inner dotdot") << "a/../../x" << false;
        QTest::newRow("hidden") << ".creating-x" << false;
        QTest::newRow("empty part") << "a//b" << false;
        QTest::newRow("trailing slash") << "a/" << false;
        QTest::newRow("newline") << "a\nb" << false;
        QTest::newRow("inside a bottle") << "outer/inner" << false;
    }
    void bottleNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(BottleStore::nameError(name).isEmpty(), valid);
    }

    // Texts that look like numbers or booleans stay texts; numbers and booleans keep
    // their type, through the YAML file.
    void configRoundTrip()
    {
        const QJsonObject config{
            {QStringLiteral("Runner"), QStringLiteral("kavlin-wine10-stable")},
            {QStringLiteral("Windows"), QStringLiteral("win10")},
            {QStringLiteral("DXVK"), QString()},
            {QStringLiteral("Parameters"), QJsonObject{{QStringLiteral("custom_dpi"), 120}, {QStringLiteral("ntsync"), true}}},
            {QStringLiteral("External_Programs"),
             QJsonObject{{QStringLiteral("0a1b"), QJsonObject{{QStringLiteral("id"), QStringLiteral("0a1b")},
                                                              {QStringLiteral("name"), QString::fromUtf8("记事本: \"a\" #1")},
                                                              {QStringLiteral("arguments"), QStringLiteral("123")},
                                                              {QStringLiteral("path"), QStringLiteral("C:\\x\\y.exe")},
                                                              {QStringLiteral("stars"), 4},
                                                              {QStringLiteral("envs"), QJsonObject{{QStringLiteral("A"), QStringLiteral("true")}}}}}}},
            {QStringLiteral("Installed_Dependencies"), QJsonArray{QStringLiteral("vcredist2022"), QStringLiteral("null")}},
            {QStringLiteral("Font_Replacements"), QJsonObject()},
        };
        QVERIFY(QDir().mkpath(BottleStore::bottlePath(QStringLiteral("g/rt"))));
        QVERIFY(BottleStore::save(QStringLiteral("g/rt"), config));
        bool ok = false;
        QCOMPARE(BottleStore::load(QStringLiteral("g/rt"), &ok), config);
        QVERIFY(ok);
        QVERIFY(BottleStore::list().contains(QStringLiteral("g/rt")));
        QVERIFY(!BottleStore::list().contains(QStringLiteral("g")));
    }

    void brokenConfigIsNoConfig()
    {
        QVERIFY(QDir().mkpath(BottleStore::bottlePath(QStringLiteral("broken"))));
        QFile file(BottleStore::configPath(QStringLiteral("broken")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Runner: [unclosed\n");
        file.close();
        bool ok = true;
        QVERIFY(BottleStore::load(QStringLiteral("broken"), &ok).isEmpty());
        QVERIFY(!ok);
    }

    void registryFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << "d3d9" << "n,b" << "\"d3d9\"=\"n,b\"";
        QTest::newRow("quotes and backslash") << "a\"b" << "c:\\x" << "\"a\\\"b\"=\"c:\\\\x\"";
        QTest::newRow("newline refused") << "evil" << "x\"\r\n[HKEY_LOCAL_MACHINE\\X]" << "";
    }
    void registryFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, line);
        WineRunner::RegValue value;
        value.key = QStringLiteral("HKEY_CURRENT_USER\\Software\\Wine\\DllOverrides");
        value.name = name;
        value.text = text;
        const QByteArray bytes = WineRunner::regFile({value});
        if (line.isEmpty()) {
            QVERIFY(bytes.isEmpty());
            return;
        }
        QVERIFY(bytes.startsWith("\xff\xfe"));
        const QString content = QString::fromUtf16(reinterpret_cast<const ushort *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
        QVERIFY2(content.contains(line + QStringLiteral("\r\n")), qPrintable(content));
    }

    // A shortcut as Windows writes it: link info with the local base path, then the
    // working folder and the arguments as counted UTF-16 strings.
    void shellLink()
    {
        QByteArray data(0x4c, '\0');
        putLittleEndian(data, 0, 0x4c);
        putLittleEndian(data, 0x14, 0x2 | 0x10 | 0x20 | 0x80);
        const QByteArray base = "C:\\Program Files\\App\\app.exe";
        QByteArray info(0x1c, '\0');
        putLittleEndian(info, 0, 0x1c + base.size() + 2);
        putLittleEndian(info, 4, 0x1c);
        putLittleEndian(info, 8, 1);
        putLittleEndian(info, 0x10, 0x1c);
        putLittleEndian(info, 0x18, 0x1c + base.size() + 1);
        info += base + '\0' + '\0';
        data += info;
        for (const QString &s : {QStringLiteral("C:\\Program Files\\App"), QStringLiteral("--fast")}) {
            QByteArray count(2, '\0');
            putLittleEndian(count, 0, quint16(s.size()), 2);
            data += count + QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
        }
        const PrefixTools::ShellLink link = PrefixTools::parseShellLink(data);
        QVERIFY(link.valid);
        QCOMPARE(link.target, QStringLiteral("C:\\Program Files\\App\\app.exe"));
        QCOMPARE(link.arguments, QStringLiteral("--fast"));
        QVERIFY(!PrefixTools::parseShellLink(data.left(0x60)).valid);
    }

    void windowsPaths()
    {
        const QString prefix = m_dir.filePath(QStringLiteral("pfx"));
        QVERIFY(QDir().mkpath(prefix + QStringLiteral("/drive_c/Program Files/App")));
        QVERIFY(QDir().mkpath(prefix + QStringLiteral("/dosdevices")));
        QVERIFY(QFile::link(QStringLiteral("../drive_c"), prefix + QStringLiteral("/dosdevices/c:")));
        QCOMPARE(PrefixTools::windowsToUnix(prefix, QStringLiteral("C:\\program files\\APP\\x.exe")),
                 prefix + QStringLiteral("/dosdevices/c:/Program Files/App/x.exe"));
        QCOMPARE(PrefixTools::windowsToUnix(prefix, QStringLiteral("/usr/bin/x")), QStringLiteral("/usr/bin/x"));
        QCOMPARE(PrefixTools::unixToWindows(prefix, prefix + QStringLiteral("/drive_c/a/b.exe")), QStringLiteral("C:\\a\\b.exe"));
    }

    void unpacking_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected"); // file below dest after unpacking
        QTest::newRow("one top folder stripped") << "add('dxvk-1/x64/d3d9.dll'); add('dxvk-1/x32/d3d9.dll')" << true << "x64/d3d9.dll";
        QTest::newRow("flat") << "add('system32/a.dll'); add('b.reg')" << true << "b.reg";
        QTest::newRow("layout folder kept") << "add('system32/a.dll')" << true << "system32/a.dll";
        QTest::newRow("inner relative link") << "add('a/f'); add('a/l', kind=tarfile.SYMTYPE, link='f')" << true << "l";
        QTest::newRow("dotdot entry") << "add('ok.dll'); add('../escaped')" << false << "";
        QTest::newRow("absolute entry") << "add('ok.dll'); add('/tmp/kwb-escaped-abs')" << false << "";
        QTest::newRow("link out") << "add('l', kind=tarfile.SYMTYPE, link='/etc'); add('l/passwd')" << false << "";
        QTest::newRow("relative link out") << "add('a/l', kind=tarfile.SYMTYPE, link='../../x')" << false << "";
        QTest::newRow("hard link out") << "add('h', kind=tarfile.LNKTYPE, link='../../etc/passwd')" << false << "";
        QTest::newRow("device") << "add('ok.dll'); add('null', kind=tarfile.CHRTYPE)" << false << "";
        QTest::newRow("set-id bit dropped") << "i = tarfile.TarInfo('s'); i.mode = 0o4755; t.addfile(i, io.BytesIO(b''))" << true << "s";
    }
    void unpacking()
    {
        QFETCH(QString, script);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        const QString archive = makeTar(QStringLiteral("a.tar.gz"), script);
        QVERIFY(!archive.isEmpty());
        const QString dest = m_dir.filePath(QStringLiteral("unpacked/") + QString::fromLatin1(QTest::currentDataTag()));
        QString error;
        QCOMPARE(ComponentRepository::extract(archive, dest, &error), ok);
        if (ok) {
            QVERIFY2(QFileInfo::exists(dest + QLatin1Char('/') + expected), qPrintable(expected));
            QT_STATBUF st;
            QCOMPARE(QT_STAT(QFile::encodeName(dest + QLatin1Char('/') + expected).constData(), &st), 0);
            QCOMPARE(int(st.st_mode & (S_ISUID | S_ISGID)), 0);
        } else {
            QVERIFY(!error.isEmpty());
            QVERIFY(!QFileInfo::exists(dest));
            QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("unpacked/escaped"))));
            QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/kwb-escaped-abs")));
            // Nothing half-unpacked is left beside the target either.
            const QStringList left = QDir(m_dir.filePath(QStringLiteral("unpacked")))
                                         .entryList({QStringLiteral("*.unpacking-*")}, QDir::Dirs);
            QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
        }
    }
};

QTEST_GUILESS_MAIN(TestDaemonStore)
#include "tst_daemonstore.moc"
