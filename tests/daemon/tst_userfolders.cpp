// The user folders of a prefix follow the user's folders as Wine links them: the user's
// folder of that kind, else the home's folder of that English name, else the home folder
// (for the desktop: the user's desktop folder, made).
// A bottle in use keeps the links the user chose, and nothing planted on the way into
// the prefix's users folder is followed.
#include "userfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestUserFolders : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_home;

    static bool write(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    // A fresh home with these folders and this user-dirs.dirs.
    void makeHome(const QStringList &folders, const QByteArray &userDirs)
    {
        m_home = m_dir.filePath(QStringLiteral("home%1").arg(++m_homes));
        QVERIFY(QDir().mkpath(m_home + QStringLiteral("/.config")));
        for (const QString &folder : folders)
            QVERIFY(QDir().mkpath(m_home + QLatin1Char('/') + folder));
        if (!userDirs.isEmpty())
            QVERIFY(write(m_home + QStringLiteral("/.config/user-dirs.dirs"), userDirs));
        qputenv("HOME", QFile::encodeName(m_home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home + QStringLiteral("/.config")));
    }
    int m_homes = 0;

    // A prefix whose user "alice" has the given links (name -> target) and real folders.
    QString makePrefix(const QHash<QString, QString> &links, const QStringList &realFolders = {})
    {
        const QString prefix = m_dir.filePath(QStringLiteral("prefix%1").arg(++m_prefixes));
        const QString user = prefix + QStringLiteral("/drive_c/users/alice");
        QDir().mkpath(user);
        QDir().mkpath(prefix + QStringLiteral("/drive_c/users/Public/Desktop"));
        for (auto it = links.begin(); it != links.end(); ++it)
            QFile::link(it.value(), user + QLatin1Char('/') + it.key());
        for (const QString &folder : realFolders)
            QDir().mkpath(user + QLatin1Char('/') + folder);
        return prefix;
    }
    int m_prefixes = 0;

    static QString linkOf(const QString &prefix, const QString &name)
    {
        return QFileInfo(prefix + QStringLiteral("/drive_c/users/alice/") + name).symLinkTarget();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void targetOf_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QByteArray>("userDirs");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("target"); // below the home folder; "" for the home itself
        const QByteArray german = "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                  "XDG_MUSIC_DIR=\"$HOME/Musik\"\n";
        QTest::newRow("the user's folder") << QStringList{"Schreibtisch", "Desktop"} << german << "Desktop" << "Schreibtisch";
        QTest::newRow("the user's folder is missing: the English one")
            << QStringList{"Documents"} << german << "Documents" << "Documents";
        QTest::newRow("neither: the home folder") << QStringList{} << german << "Music" << "";
        QTest::newRow("no user-dirs.dirs") << QStringList{"Desktop", "Videos"} << QByteArray() << "Videos" << "Videos";
        QTest::newRow("no user-dirs.dirs, no folder") << QStringList{"Desktop"} << QByteArray() << "Pictures" << "";
        // Installers' shortcuts go to the desktop: never among the home's own files.
        QTest::newRow("no desktop folder: the user's one is made")
            << QStringList{} << german << "Desktop" << "Schreibtisch";
        QTest::newRow("no desktop folder, no user-dirs.dirs") << QStringList{} << QByteArray() << "Desktop" << "Desktop";
    }
    void targetOf()
    {
        QFETCH(QStringList, folders);
        QFETCH(QByteArray, userDirs);
        QFETCH(QString, name);
        QFETCH(QString, target);
        makeHome(folders, userDirs);
        QCOMPARE(UserFolders::targetOf(name), target.isEmpty() ? m_home : m_home + QLatin1Char('/') + target);
        QVERIFY(QFileInfo(UserFolders::targetOf(name)).isDir());
    }

    // A copy of a template made when the home had no desktop folder: every link is made
    // again; a bottle in use changes only the links that lead to the home folder or to
    // nothing.
    void follow_data()
    {
        QTest::addColumn<bool>("onlyFallbacks");
        QTest::addColumn<QString>("documents"); // where Documents leads afterwards
        QTest::newRow("new bottle") << false << "Documents";
        QTest::newRow("bottle in use") << true << "custom";
    }
    void follow()
    {
        QFETCH(bool, onlyFallbacks);
        QFETCH(QString, documents);
        makeHome({QStringLiteral("Desktop"), QStringLiteral("Documents"), QStringLiteral("Music"), QStringLiteral("custom")},
                 QByteArray());
        const QString prefix = makePrefix({{QStringLiteral("Desktop"), m_home},
                                           {QStringLiteral("Documents"), m_home + QStringLiteral("/custom")},
                                           {QStringLiteral("Music"), m_home + QStringLiteral("/gone")},
                                           {QStringLiteral("Videos"), m_home}},
                                          {QStringLiteral("Pictures")});
        UserFolders::follow(prefix, onlyFallbacks);
        QCOMPARE(linkOf(prefix, QStringLiteral("Desktop")), m_home + QStringLiteral("/Desktop"));
        QCOMPARE(linkOf(prefix, QStringLiteral("Documents")), m_home + QLatin1Char('/') + documents);
        QCOMPARE(linkOf(prefix, QStringLiteral("Music")), m_home + QStringLiteral("/Music"));
        QCOMPARE(linkOf(prefix, QStringLiteral("Videos")), m_home);
        // A real folder in a link's place and the shared folders stay as they are.
        QVERIFY(QFileInfo(prefix + QStringLiteral("/drive_c/users/alice/Pictures")).isDir());
        QVERIFY(!QFileInfo(prefix + QStringLiteral("/drive_c/users/alice/Pictures")).isSymLink());
        QVERIFY(!QFileInfo(prefix + QStringLiteral("/drive_c/users/Public/Desktop")).isSymLink());
        // Nothing is left beside the links.
        QCOMPARE(QDir(prefix + QStringLiteral("/drive_c/users/alice")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(),
                 5);
        // Running again changes nothing.
        QVERIFY(UserFolders::follow(prefix, onlyFallbacks).isEmpty());
    }

    // Links a program of the bottle planted on the way into the users folder are not
    // followed: the folders they lead to are not touched.
    void plantedLinksOnTheWay_data()
    {
        QTest::addColumn<QString>("linked"); // the part of the prefix replaced by a link
        QTest::newRow("drive_c") << "drive_c";
        QTest::newRow("users") << "drive_c/users";
        QTest::newRow("the user") << "drive_c/users/alice";
    }
    void plantedLinksOnTheWay()
    {
        QFETCH(QString, linked);
        makeHome({QStringLiteral("Desktop")}, QByteArray());
        const QString prefix = makePrefix({{QStringLiteral("Desktop"), m_home}});
        // The real tree moves elsewhere and a link to it takes its place.
        const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere%1").arg(m_prefixes));
        QVERIFY(QDir().rename(prefix + QLatin1Char('/') + linked, elsewhere));
        QVERIFY(QFile::link(elsewhere, prefix + QLatin1Char('/') + linked));
        QVERIFY(UserFolders::follow(prefix, false).isEmpty());
        QCOMPARE(linkOf(prefix, QStringLiteral("Desktop")), m_home);
    }
};

QTEST_GUILESS_MAIN(TestUserFolders)
#include "tst_userfolders.moc"
