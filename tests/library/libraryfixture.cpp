#include "libraryfixture.h"

#include "kwbtest.h"

#include <machinepaths.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace LibraryFixture {

namespace {
QStringList &prefixes()
{
    static QStringList list;
    return list;
}
} // namespace

QJsonObject program(const QString &uuid, const QString &name, const QString &path, const QString &createdTime,
                    const QString &arguments)
{
    return QJsonObject{{"id", uuid},       {"name", name},   {"path", path},
                       {"icon", QString()}, {"arguments", arguments}, {"envs", QJsonObject()},
                       {"stars", 0},        {"created_time", createdTime}};
}

QString bottleFolder(const QString &name)
{
    return MachinePaths::bottlesDir() + QLatin1Char('/') + name;
}

bool writeBottle(const QString &name, const QJsonObject &programs)
{
    const QString folder = bottleFolder(name);
    if (!QDir().mkpath(folder + QStringLiteral("/logs")))
        return false;
    const QJsonObject config{{"Name", name},
                             {"Runner", "kavlin-wine10-stable"},
                             {"Windows", "win10"},
                             {"Creation_Date", "2024-01-01 09:00:00"},
                             {"External_Programs", programs}};
    QFile file(folder + QStringLiteral("/bottle.yml"));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(config).toJson()) > 0;
}

bool makePrefix(const QString &name)
{
    const QString shared = KwbTest::winePrefix();
    const QString prefix = bottleFolder(name);
    if (shared.isEmpty() || !QDir().mkpath(prefix + QStringLiteral("/dosdevices")))
        return false;
    for (const char *file : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"}) {
        const QString from = shared + QLatin1Char('/') + QLatin1String(file);
        if (QFile::exists(from) && !QFile::copy(from, prefix + QLatin1Char('/') + QLatin1String(file)))
            return false;
    }
    if (!QFile::link(shared + QStringLiteral("/drive_c"), prefix + QStringLiteral("/drive_c"))
        || !QFile::link(QStringLiteral("../drive_c"), prefix + QStringLiteral("/dosdevices/c:"))
        || !QFile::link(QStringLiteral("/"), prefix + QStringLiteral("/dosdevices/z:")))
        return false;
    prefixes() << prefix;
    // A persistent wineserver and one finished start first, so the program's own start
    // does not race another process for the server.
    const QStringList env{QStringLiteral("WINEPREFIX=") + prefix, QStringLiteral("WINEDEBUG=-all")};
    return KwbTest::run(QStringLiteral("wineserver"), {QStringLiteral("-p")}, 60000, env).exitCode == 0
        && KwbTest::run(QStringLiteral("wine"), {QStringLiteral("cmd.exe"), QStringLiteral("/c"), QStringLiteral("exit")},
                        120000, env)
                   .exitCode
               == 0;
}

void stopPrefixes()
{
    for (const QString &prefix : prefixes())
        KwbTest::run(QStringLiteral("wineserver"), {QStringLiteral("-k")}, 30000, {QStringLiteral("WINEPREFIX=") + prefix});
    prefixes().clear();
}

} // namespace LibraryFixture
