/*
 * Reads two JSON files, a bottle's associations and the record of exported ones, and answers
 * questions on their content. The lookup by bottle name resolves the folder and passes it to the
 * lookup by folder, which reads the file within a size bound and filters it in
 * parseFileAssociations. A failed read becomes empty bytes, then an empty object, then no value.
 * The last two functions work on objects the caller has already read.
 */
#include "fileassociations.h"

#include <backend/bottlereaders.h>
#include <core/dsysinfo.h>
#include <safefiles.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace {

// Both files are written by the backend; anything larger is not one of them.
constexpr qint64 maxFileBytes = 16 * 1024 * 1024;

// Read only as a regular file of this user, through no link (a named pipe is not waited
// on, a device not read), and within the bound.
QByteArray readBoundedFile(const QString &folder, const QString &name)
{
    QByteArray text;
    if (folder.isEmpty()
        || SafeFiles::readBelow(folder, name, maxFileBytes, &text) != SafeFiles::Outcome::Done)
        return QByteArray();
    return text;
}

} // namespace

QJsonObject parseFileAssociations(const QByteArray &text, int osMajorVersion)
{
    QJsonObject associations = QJsonDocument::fromJson(text).object();
    // With version 23 an entry whose mime is "x-scheme-handler/http" is dropped; with 22 it stays.
    if (osMajorVersion > 22) {
        // The keys are copied first because removing an entry would invalidate an iterator over
        // the object.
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
    // The bottle's file, which its programs can replace.
    const QJsonObject associations = parseFileAssociations(readBoundedFile(folder, QStringLiteral("assosiate.json")),
                                                           Lyr::Core::DSysInfo::majorVersion().toInt());
    // A file that is missing, malformed or holds only filtered entries comes out empty alike.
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
    const QByteArray text = readBoundedFile(QStandardPaths::writableLocation(QStandardPaths::HomeLocation)
                                                + QStringLiteral("/.local/share/kavlin-wine-bottles"),
                                            QStringLiteral("exported_associations.json"));
    return QJsonDocument::fromJson(text).object();
}

bool isAssociationExported(const QJsonObject &record, const QString &extension, const QString &bottleFolder)
{
    const QJsonArray folders = record.value(extension).toArray();
    for (const QJsonValue &folder : folders) {
        // The type is checked because toString gives an empty string for an element that is no
        // string, and that would match an empty bottleFolder.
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
        // Matches by name alone, so "file.wri" need not exist on disk; the extension brings its
        // own dot.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("file") + extension,
                                                               QMimeDatabase::MatchExtension);
        // The default type means that no known type matched, so its comment would say nothing
        // about this extension.
        if (type.isValid() && !type.isDefault() && !type.comment().isEmpty())
            return type.comment();
    }
    const QString program = association.value(QStringLiteral("executable")).toString();
    // Cuts at both separators: "C:\Apps/tool.exe" becomes "Apps/tool.exe" and then "tool.exe". An
    // empty path, or one ending in a separator, leaves nothing, and the friendly name is returned
    // after all.
    const QString programName = program.section(QLatin1Char('\\'), -1).section(QLatin1Char('/'), -1);
    return programName.isEmpty() ? friendly : programName;
}
