#include "deliveryuploads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMimeDatabase>

#include <yaml-cpp/yaml.h>

Q_LOGGING_CATEGORY(deliverLog, "deliver.submit")

bool isYamlMapping(const QByteArray &content)
{
    try {
        const YAML::Node root = YAML::Load(content.toStdString());
        return root.IsMap();
    } catch (const std::exception &) {
        return false;
    }
}

QStringList deliveryUploadCandidates(const QString &dumpFolder)
{
    QStringList candidates;
    static const QMimeDatabase mimeDatabase;
    const QFileInfoList entries = QDir(dumpFolder).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (entry.size() < 1 || entry.size() > deliveryUploadMaxBytes) {
            qCDebug(deliverLog) << "[Submission] File size is out of range. skip it" << entry.fileName();
            continue;
        }
        const QString mime = mimeDatabase.mimeTypeForFile(entry.absoluteFilePath()).name();
        qCDebug(deliverLog) << "File mime type:" << mime;
        bool allowed = mime.startsWith(QLatin1String("image/")) || mime == QLatin1String("text/x-yaml")
                       || mime == QLatin1String("application/x-yaml");
        if (!allowed && mime.startsWith(QLatin1String("text/"))) {
            QFile file(entry.absoluteFilePath());
            allowed = file.open(QIODevice::ReadOnly) && isYamlMapping(file.read(deliveryUploadMaxBytes));
            if (!allowed) {
                qCDebug(deliverLog) << "[Submission] Failed to parse yaml file" << entry.fileName();
                continue;
            }
        }
        if (!allowed) {
            qCDebug(deliverLog) << "[Submission] File" << entry.fileName() << "is not allowed to upload, skipping";
            continue;
        }
        candidates << entry.absoluteFilePath();
    }
    qCDebug(deliverLog) << "[Submission] Found" << candidates.size() << "files to upload";
    return candidates;
}
