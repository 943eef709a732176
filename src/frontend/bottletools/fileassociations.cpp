#include "fileassociations.h"

#include <backend/bottlereaders.h>
#include <core/dsysinfo.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace {

// Both files are written by the backend; anything larger is not one of them.
constexpr qint64 maxFileBytes = 16 * 1024 * 1024;

QJsonObject readObjectFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileBytes)
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

QJsonObject parseFileAssociations(const QByteArray &text, int osMajorVersion)
{
    QJsonObject associations = QJsonDocument::fromJson(text).object();
    if (osMajorVersion > 22) {
        const QStringList keys = associations.keys();
        for (const QString &key : keys) {
            const QString mime = associations.value(key).toObject().value(QStringLiteral("mime")).toString();
            if (mime.startsWith(QLatin1String("x-scheme-handler/")))
                associations.remove(key);
        }
    }
    return associations;
}

std::optional<QJsonObject> readBottleFileAssociations(const QString &bottleName)
{
    return readBottleFolderFileAssociations(bottlePath(bottleName));
}

std::optional<QJsonObject> readBottleFolderFileAssociations(const QString &folder)
{
    if (folder.isEmpty())
        return std::nullopt;
    QFile file(folder + QStringLiteral("/assosiate.json"));
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileBytes)
        return std::nullopt;
    const QJsonObject associations =
        parseFileAssociations(file.readAll(), Lyr::Core::DSysInfo::majorVersion().toInt());
    if (associations.isEmpty())
        return std::nullopt;
    return associations;
}

bool bottleHasFileAssociations(const QString &bottleName)
{
    return readBottleFileAssociations(bottleName).has_value();
}

QJsonObject readExportedAssociations()
{
    return readObjectFile(QStandardPaths::writableLocation(QStandardPaths::HomeLocation)
                          + QStringLiteral("/.local/share/kavlin-wine-bottles/exported_associations.json"));
}

bool isAssociationExported(const QJsonObject &record, const QString &extension, const QString &bottleFolder)
{
    const QJsonArray folders = record.value(extension).toArray();
    for (const QJsonValue &folder : folders) {
        if (folder.isString() && folder.toString() == bottleFolder)
            return true;
    }
    return false;
}

QString associationApplicationText(const QJsonObject &association, const QString &extension)
{
    const QString comment = association.value(QStringLiteral("comment")).toString();
    if (!comment.isEmpty())
        return comment;
    const QString friendly = association.value(QStringLiteral("friendly_name")).toString();
    const QString progid = association.value(QStringLiteral("progid")).toString();
    if (!friendly.isEmpty() && friendly != progid)
        return friendly;
    if (!extension.isEmpty()) {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("file") + extension,
                                                               QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault() && !type.comment().isEmpty())
            return type.comment();
    }
    const QString program = association.value(QStringLiteral("executable")).toString();
    const QString programName = program.section(QLatin1Char('\\'), -1).section(QLatin1Char('/'), -1);
    return programName.isEmpty() ? friendly : programName;
}
