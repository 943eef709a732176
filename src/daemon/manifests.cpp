#include "manifests.h"

#include "bottlestore.h"
#include "desktopicons.h"
#include "installscripts.h"
#include "plainname.h"
#include "prefixtools.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

namespace Manifests {

namespace {

// A file name made of the program's name: letters, digits, dots, dashes and underscores.
QString fileStem(const QString &name)
{
    QString stem;
    for (const QChar c : name) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.'))
            stem += c;
        else if (c == QLatin1Char(' '))
            stem += QLatin1Char('_');
    }
    while (stem.startsWith(QLatin1Char('.')))
        stem.remove(0, 1);
    stem = stem.left(64);
    return stem.isEmpty() ? QStringLiteral("manifest") : stem;
}

} // namespace

QString dump(const QJsonObject &request, QString *error)
{
    const QString bottle = request.value(QStringLiteral("bottlesName")).toString();
    const QString uuid = request.value(QStringLiteral("programUuid")).toString();
    if (!BottleStore::nameError(bottle).isEmpty() || !BottleStore::exists(bottle)) {
        *error = QStringLiteral("there is no bottle \"%1\"").arg(bottle.left(128));
        return QString();
    }
    bool ok = false;
    const QJsonObject config = BottleStore::load(bottle, &ok);
    const QJsonObject program = config.value(QStringLiteral("External_Programs")).toObject().value(uuid).toObject();
    if (!ok || program.isEmpty()) {
        *error = QStringLiteral("the bottle \"%1\" has no program \"%2\"").arg(bottle, uuid.left(128));
        return QString();
    }
    const QString prefix = BottleStore::bottlePath(bottle);

    // The files go to the folder the caller chose, else to the bottle's "manifests" folder,
    // which is made inside the bottle and never followed out of it (a program of the bottle
    // may have put a link there).
    QString folder = request.value(QStringLiteral("savedToDir")).toString();
    QString root = folder;
    QString below;
    if (folder.isEmpty()) {
        root = prefix;
        below = QStringLiteral("manifests/");
        folder = prefix + QStringLiteral("/manifests");
    } else if (!QDir::isAbsolutePath(folder) || !QFileInfo(folder).isDir() || !QFileInfo(folder).isWritable()) {
        *error = QStringLiteral("\"%1\" is not a folder that can be written").arg(folder.left(256));
        return QString();
    }

    // The script that made the bottle, else what the bottle holds now.
    QJsonObject script = config.value(QStringLiteral("Install_Script")).toObject();
    if (script.isEmpty()) {
        script.insert(QStringLiteral("DebInfo"), QJsonObject{{QStringLiteral("wine_cmd"), config.value(QStringLiteral("Runner")).toString()}});
        const QJsonArray deps = config.value(QStringLiteral("Installed_Dependencies")).toArray();
        if (!deps.isEmpty())
            script.insert(QStringLiteral("dependencies"), deps);
        QJsonObject components;
        if (!config.value(QStringLiteral("DXVK")).toString().isEmpty())
            components.insert(QStringLiteral("dxvk"), config.value(QStringLiteral("DXVK")).toString());
        if (!config.value(QStringLiteral("VKD3D")).toString().isEmpty())
            components.insert(QStringLiteral("vkd3d"), config.value(QStringLiteral("VKD3D")).toString());
        if (!components.isEmpty())
            script.insert(QStringLiteral("components"), components);
    }
    // The name may come from the bottle's configuration: only its visible text goes into
    // the script and the file names.
    const QString name = plainName(program.value(QStringLiteral("name")).toString());
    script.insert(QStringLiteral("Name"), name);
    const QString stem = fileStem(name);

    QString path = program.value(QStringLiteral("path")).toString();
    if (!path.contains(QLatin1Char('\\')))
        path = PrefixTools::unixToWindows(prefix, path);
    QJsonObject entry{{QStringLiteral("path"), path}, {QStringLiteral("name"), name}};
    // The icon goes out with the manifest (a delivery uploads it): the configuration lies
    // in the bottle, where a program can name any file of the user, so only a raster
    // picture inside the bottle is taken, named for its format.
    const QString icon = program.value(QStringLiteral("icon")).toString();
    QString iconFile;
    QByteArray iconBytes;
    if (!icon.isEmpty()) {
        QString format;
        QString why;
        iconBytes = DesktopIcons::readBottleIcon(prefix, icon, &format, &why);
        if (format.isEmpty()) {
            qWarning().noquote() << "the icon of" << name << "does not go with its manifest:" << why;
        } else {
            iconFile = stem + QLatin1Char('.') + format;
            const QString iconWindows = PrefixTools::unixToWindows(prefix, icon);
            if (iconWindows.startsWith(QLatin1String("C:\\"), Qt::CaseInsensitive))
                entry.insert(QStringLiteral("icon"), iconWindows);
        }
    }
    script.insert(QStringLiteral("programs"), QJsonArray{entry});

    const struct {
        const char *from;
        const char *to;
    } details[] = {{"introduction", "introduction"}, {"downloadUrl", "downloadUrl"}, {"packageSize", "packageSize"},
                   {"category", "category"},         {"arch", "arch"},               {"contributor", "devName"},
                   {"contributorEmail", "devEmail"}};
    for (const auto &detail : details) {
        const QJsonValue value = request.value(QLatin1String(detail.from));
        if (value.isString() && !value.toString().trimmed().isEmpty())
            script.insert(QLatin1String(detail.to), value.toString().trimmed().left(InstallScript::maxTextChars));
        else if (value.isDouble())
            script.insert(QLatin1String(detail.to), QString::number(value.toDouble(), 'f', 0));
    }

    // What is written must install again.
    const QByteArray yaml = BottleStore::jsonToYaml(script);
    QString why;
    InstallScript::parse(yaml, &why);
    if (!why.isEmpty()) {
        *error = QStringLiteral("the manifest of \"%1\" would not install: %2").arg(name, why);
        return QString();
    }
    const QString manifest = folder + QLatin1Char('/') + stem + QStringLiteral(".yml");
    if (!iconFile.isEmpty() && !BottleStore::writeFileBelow(root, below + iconFile, iconBytes, error))
        return QString();
    if (!BottleStore::writeFileBelow(root, below + stem + QStringLiteral(".yml"), yaml, error))
        return QString();
    return manifest;
}

} // namespace Manifests
