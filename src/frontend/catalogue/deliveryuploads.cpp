/*
 * Picks the files of one dumped manifest that may be uploaded. The manifest's path must first
 * prove to be a direct child of the dump folder; its stem then gives the icon names to try. Each
 * name passes a bounded read, a size check and a type check, and a file that fails one is left out
 * without stopping the others.
 */
#include "deliveryuploads.h"

#include <safefiles.h>

#include <QDir>
#include <QLoggingCategory>
#include <QMimeDatabase>

#include <yaml-cpp/yaml.h>

Q_LOGGING_CATEGORY(deliverLog, "deliver.submit")

bool isYamlMapping(const QByteArray &content)
{
    // yaml-cpp throws on malformed text, which counts as no mapping here; a top-level list or
    // single value also gives false.
    try {
        const YAML::Node root = YAML::Load(content.toStdString());
        return root.IsMap();
    } catch (const std::exception &) {
        return false;
    }
}

QStringList deliveryUploadCandidates(const QString &dumpFolder, const QString &manifestFile)
{
    QStringList candidates;
    const QString folder = QDir::cleanPath(dumpFolder);
    const QString manifest = QDir::cleanPath(manifestFile);
    // For folder "/a/dump" and manifest "/a/dump/x.yml" this is mid(8), "x.yml". The prefix test
    // below includes the slash, so "/a/dump2/x.yml" is refused, and the size test refuses a bare
    // ".yml", whose stem would be empty.
    const QString name = manifest.mid(folder.size() + 1);
    if (!manifest.startsWith(folder + QLatin1Char('/')) || name.contains(QLatin1Char('/'))
        || !name.endsWith(QLatin1String(".yml")) || name.size() <= 4) {
        qCDebug(deliverLog) << "[Submission] The manifest" << manifestFile << "is not a file of" << dumpFolder;
        return candidates;
    }
    const QString stem = name.chopped(4);
    static const QMimeDatabase mimeDatabase;
    const QStringList names{name, stem + QStringLiteral(".png"), stem + QStringLiteral(".ico"), stem + QStringLiteral(".xpm")};
    for (const QString &file : names) {
        QByteArray content;
        QString why;
        const SafeFiles::Outcome outcome
            = SafeFiles::readBelow(folder, file, deliveryUploadMaxBytes, &content, SafeFiles::NoOption, &why);
        // An absent file is normal, as the icon is tried under three names, so it gets no debug
        // line.
        if (outcome == SafeFiles::Outcome::Missing)
            continue;
        if (outcome == SafeFiles::Outcome::TooLarge || (outcome == SafeFiles::Outcome::Done && content.isEmpty())) {
            qCDebug(deliverLog) << "[Submission] File size is out of range. skip it" << file;
            continue;
        }
        if (outcome != SafeFiles::Outcome::Done) {
            qCDebug(deliverLog) << "[Submission] skipping" << why;
            continue;
        }
        const QString mime = mimeDatabase.mimeTypeForFileNameAndData(file, content).name();
        qCDebug(deliverLog) << "File mime type:" << mime;
        bool allowed = mime.startsWith(QLatin1String("image/")) || mime == QLatin1String("text/x-yaml")
                       || mime == QLatin1String("application/x-yaml");
        // Another text type says too little about the content, so the bytes themselves must parse.
        if (!allowed && mime.startsWith(QLatin1String("text/"))) {
            allowed = isYamlMapping(content);
            if (!allowed) {
                qCDebug(deliverLog) << "[Submission] Failed to parse yaml file" << file;
                continue;
            }
        }
        if (!allowed) {
            qCDebug(deliverLog) << "[Submission] File" << file << "is not allowed to upload, skipping";
            continue;
        }
        candidates << folder + QLatin1Char('/') + file;
    }
    qCDebug(deliverLog) << "[Submission] Found" << candidates.size() << "files to upload";
    return candidates;
}
