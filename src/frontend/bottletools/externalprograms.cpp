/*
 * Compares, names and adds executables as programs of a bottle, and unpacks the backend's program
 * listing. addExternalPrograms reads the bottle's configuration, has existingProgramPaths turn the
 * stored paths into Unix paths, and passes each file not among them to addProgramToBottle under
 * the name from programNameForFile. discoveredPrograms stands apart and only parses the reply
 * value it is given.
 */
#include "externalprograms.h"

#include <backend/bottleactions.h>
#include <backend/bottlesconfig.h>
#include <backend/pathmapping.h>
#include <core/exeinfo.h>

#include <QDBusArgument>
#include <QDBusVariant>
#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

QStringList existingProgramPaths(const QString &bottleFolder, const QJsonObject &programs)
{
    QStringList paths;
    for (auto it = programs.begin(); it != programs.end(); ++it) {
        const QString path = it.value().toObject().value(QStringLiteral("path")).toString();
        paths << (isWindowsDrivePath(path) ? windowsToUnixPath(bottleFolder, path) : path);
    }
    return paths;
}

QString programNameForFile(const QString &filePath)
{
    const QString product = peVersionInfo(filePath).value(QStringLiteral("ProductName")).toString();
    return product.isEmpty() ? QFileInfo(filePath).fileName() : product;
}

QStringList addExternalPrograms(const QString &bottleName, const QStringList &filePaths)
{
    const QJsonObject config = BottlesConfig::instance()->get(bottleName);
    const QStringList existing = existingProgramPaths(config.value(QStringLiteral("Path")).toString(),
                                                      config.value(QStringLiteral("External_Programs")).toObject());
    QStringList added;
    for (const QString &file : filePaths) {
        // The configuration is read once before the loop, so a file given twice is caught by
        // added, not by existing. Both compare exact strings.
        if (existing.contains(file) || added.contains(file)) {
            qInfo() << "Program already exists: " << file;
            continue;
        }
        qInfo() << "Append program: " << file;
        // A file whose add gives an empty result stays out of the returned list.
        if (!addProgramToBottle(bottleName, file, programNameForFile(file)).isEmpty())
            added << file;
    }
    return added;
}

QList<QJsonObject> discoveredPrograms(const QVariant &replyValue)
{
    QVariant value = replyValue;
    // The variant is opened first because its content may in turn be an argument that is still
    // undecoded, which the next step handles.
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        QString text;
        // Only a single string is read; any other signature leaves text empty, which parses to no
        // entries.
        if (argument.currentSignature() == QLatin1String("s"))
            argument >> text;
        value = text;
    }
    QList<QJsonObject> entries;
    if (!value.canConvert<QString>())
        return entries;
    const QJsonArray listing = QJsonDocument::fromJson(value.toString().toUtf8()).array();
    for (const QJsonValue &element : listing) {
        const QJsonObject entry = element.toObject();
        if (entry.value(QStringLiteral("auto_discovered")).toBool())
            entries << entry;
    }
    return entries;
}
