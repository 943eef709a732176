/*
 * Finds the installed copy of a catalogue application by comparing its name with the programs of
 * up to two candidate bottles. Both public lookups share findIn, which takes an optional set of
 * known bottle names as a filter. That set can come from existingBottles(), which blocks, or from
 * BottleListPrefetch, whose start() sends the list call early and whose names() collects the
 * answer. A late, missing or failed answer falls back to the blocking list.
 */
#include "appstoreviewutils.h"

#include <backend/bottlereaders.h>
#include <backend/bottlesconfig.h>
#include <toluclientrecords.h>

#include <QDBusPendingReply>
#include <QDebug>
#include <QJsonObject>

namespace AppStoreViewUtils {

namespace {

InstalledProgramRef findIn(const OpenAPI::ToluClientAppInfo &info, const QSet<QString> *bottleNames)
{
    InstalledProgramRef ref;
    if (!info.isAppIdValid())
        return ref;

    // A null bottleNames means no filter; an empty set filters out every bottle, so nothing is
    // asked.
    const auto programsOf = [bottleNames](const QString &bottle) {
        if (bottle.isEmpty() || (bottleNames && !bottleNames->contains(bottle)))
            return QJsonObject();
        return bottlePrograms(bottle);
    };
    QString bottleName = QStringLiteral("program-") + QString::number(info.getAppId());
    QJsonObject programs = programsOf(bottleName);
    // The second bottle is tried only when the first has no programs. If program-12 holds programs
    // under other names, the appInfoId bottle is not read.
    if (programs.isEmpty()) {
        bottleName = info.getAppInfoId().isEmpty() ? QString()
                                                   : QStringLiteral("program-") + info.getAppInfoId();
        programs = programsOf(bottleName);
    }
    if (programs.isEmpty())
        return ref;

    for (auto it = programs.constBegin(); it != programs.constEnd(); ++it) {
        if (it.value().toObject().value(QStringLiteral("name")).toString() == info.getAppName()) {
            ref.bottleName = bottleName;
            ref.programUuid = it.key();
            ref.found = true;
            return ref;
        }
    }
    qWarning() << "Failed to get programId for appId:" << info.getAppId();
    return ref;
}

} // namespace

InstalledProgramRef findInstalledProgram(const OpenAPI::ToluClientAppInfo &info)
{
    return findIn(info, nullptr);
}

InstalledProgramRef findInstalledProgram(const OpenAPI::ToluClientAppInfo &info, const QSet<QString> &bottleNames)
{
    return findIn(info, &bottleNames);
}

QSet<QString> existingBottles()
{
    const QStringList names = BottlesConfig::instance()->list();
    return QSet<QString>(names.begin(), names.end());
}

void BottleListPrefetch::start()
{
    m_pending = std::make_unique<QDBusPendingCall>(BottlesConfig::listAsync());
    m_age.start();
}

bool BottleListPrefetch::waiting() const
{
    return fresh() && !m_pending->isFinished();
}

bool BottleListPrefetch::fresh() const
{
    // The pointer is tested first because m_age runs only after start().
    return m_pending && m_age.elapsed() <= 2000;
}

QSet<QString> BottleListPrefetch::names()
{
    const bool taken = fresh();
    // Moving the call out makes the answer good for one use: a second names() without start() asks
    // again.
    std::unique_ptr<QDBusPendingCall> pending = std::move(m_pending);
    if (!taken)
        return existingBottles();
    return namesIn(*pending);
}

QSet<QString> BottleListPrefetch::namesIn(const QDBusPendingCall &call)
{
    QDBusPendingReply<QString> reply = call;
    reply.waitForFinished();
    if (!reply.isValid())
        return existingBottles();
    const QStringList list = BottlesConfig::parseList(reply.value());
    return QSet<QString>(list.begin(), list.end());
}

} // namespace AppStoreViewUtils
