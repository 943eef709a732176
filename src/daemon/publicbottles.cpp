/*
 * Picks the bottle by a plain walk over the bottle list, whose order decides between several that
 * match. Nothing is kept between calls: configurations are loaded anew, so an edited list counts
 * at the next call, and an empty string means that no bottle matched.
 */
#include "publicbottles.h"

#include "bottlestore.h"

#include <QFileInfo>
#include <QJsonArray>

namespace PublicBottles {

namespace {

bool serves(const QJsonObject &entry, const QJsonObject &executable)
{
    const QString md5 = entry.value(QStringLiteral("md5sum")).toString();
    // A checksum settles the entry alone: when it differs, a matching file name and version do not
    // help.
    if (!md5.isEmpty())
        return md5.compare(executable.value(QStringLiteral("md5sum")).toString(), Qt::CaseInsensitive) == 0;
    const QString filename = entry.value(QStringLiteral("filename")).toString();
    if (filename.isEmpty()
        || filename.compare(executable.value(QStringLiteral("filename")).toString(), Qt::CaseInsensitive) != 0)
        return false;
    const QString version = entry.value(QStringLiteral("version")).toString();
    const QJsonObject pe = executable.value(QStringLiteral("peinfo")).toObject();
    return version.isEmpty() || version == pe.value(QStringLiteral("ProductVersion")).toString()
           || version == pe.value(QStringLiteral("FileVersion")).toString();
}

} // namespace

QString bottleFor(const QJsonObject &executable)
{
    for (const QString &name : BottleStore::list()) {
        if (!name.startsWith(QLatin1String("public/")))
            continue;
        bool ok = false;
        const QJsonObject config = BottleStore::load(name, &ok);
        if (!ok || !QFileInfo::exists(BottleStore::bottlePath(name) + QStringLiteral("/system.reg")))
            continue;
        for (const QJsonValue &entry : config.value(QStringLiteral("Public_Serves")).toArray()) {
            if (serves(entry.toObject(), executable))
                return name;
        }
    }
    return QString();
}

} // namespace PublicBottles
