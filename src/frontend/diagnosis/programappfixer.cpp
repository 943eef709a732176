/*
 * Turns a program's Wine log into a record of the Windows components it lacked and can offer their
 * installation to the user. fetchMissingComponents() finds the bottle's folder, lets WineLogParser
 * read the log and fills a ProgramFixRecord, which notifyFix() turns into a command line behind a
 * notification button. The record also converts to and from JSON. An empty record is the answer
 * for a missing folder, a missing log and a log without findings alike.
 */
#include "programappfixer.h"

#include "appconstants.h"
#include "bottlereaders.h"
#include "bottlesconfig.h"
#include "componentmanager.h"
#include "desktopservices.h"
#include "winelogparser.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>

namespace {

QJsonArray toArray(const QStringList &list)
{
    QJsonArray array;
    for (const QString &item : list)
        array.append(item);
    return array;
}

// A value that is not an array converts to an empty one, so the result is then an empty list.
QStringList toStringList(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &item : value.toArray())
        list.append(item.toString());
    return list;
}

} // namespace

// The key names must stay the same as in fromJson(), which reads them back; a key renamed on one
// side would silently read as empty.
QJsonObject ProgramFixRecord::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("bottlesName"), bottlesName);
    json.insert(QStringLiteral("uuid"), uuid);
    json.insert(QStringLiteral("missingComponents"), toArray(missingComponents));
    json.insert(QStringLiteral("parsedLogs"), toArray(parsedLogs));
    return json;
}

ProgramFixRecord ProgramFixRecord::fromJson(const QJsonObject &json)
{
    ProgramFixRecord record;
    record.bottlesName = json.value(QStringLiteral("bottlesName")).toString();
    record.uuid = json.value(QStringLiteral("uuid")).toString();
    record.missingComponents = toStringList(json.value(QStringLiteral("missingComponents")));
    record.parsedLogs = toStringList(json.value(QStringLiteral("parsedLogs")));
    return record;
}

ProgramAppFixer::ProgramAppFixer(const QString &bottleName, const QString &programUuid, bool notify,
                                 QObject *parent)
    : QObject(parent)
    , m_bottleName(bottleName)
    , m_programUuid(programUuid)
    , m_notify(notify)
{
}

// Each early return gives the empty record, so callers test isEmpty() and cannot tell the reasons
// apart. Whether the notification was shown does not affect the result.
ProgramFixRecord ProgramAppFixer::fetchMissingComponents()
{
    const QString folder = BottlesConfig::instance()->get(m_bottleName).value(QStringLiteral("Path")).toString();
    // Without the bottle's folder there is no log to read; never look at the root folder.
    if (folder.isEmpty()) {
        qWarning() << "no folder for bottle" << m_bottleName << "- its Wine log is not checked";
        return {};
    }
    const QString logPath = folder + QStringLiteral("/logs/wine-program-") + m_programUuid + QStringLiteral(".txt");
    if (!QFileInfo::exists(logPath))
        return {};

    WineLogParser parser;
    parser.parseFile(logPath, folder);
    QStringList components = parser.missingComponents().values();
    // Mono is a fallback: it is added when the log asks for it and names no other component. If
    // the parser found one component and also needs Mono, the record lists just that component.
    if (parser.needMono() && components.isEmpty())
        components.append(monoComponentName);
    if (components.isEmpty())
        return {};

    // From here on there is at least one component, so a record that is not empty always has
    // something to install.
    ProgramFixRecord record;
    record.bottlesName = m_bottleName;
    record.uuid = m_programUuid;
    record.missingComponents = components;
    record.parsedLogs = parser.matchedLines();
    // The fix installs the components: without a component repository it cannot work, and
    // the notification offering it is not shown.
    if (m_notify && !ComponentManager::instance()->repositorySetUp())
        qWarning() << "no component repository: the repair of" << m_programUuid << "is not offered";
    else if (m_notify)
        notifyFix(record);
    // Returned even when the repair was not offered or its notification failed, so the caller can
    // still act on the findings.
    return record;
}

// The arguments after "--fixup" are positional: bottle, uuid, then the components. For bottle "b",
// uuid "u" and components "x" and "y" they are b, u, x, y, and the code that handles "--fixup"
// depends on that order.
bool ProgramAppFixer::notifyFix(const ProgramFixRecord &record)
{
    // Used for the message text alone. An unknown program gives an empty name, and the
    // notification is still shown.
    const QString name = bottlePrograms(m_bottleName)
                             .value(m_programUuid)
                             .toObject()
                             .value(QStringLiteral("name"))
                             .toString();
    // Every value must come back as one argument when the desktop splits the command at
    // its commas; a bottle, uuid or component name that would not is refused here.
    const QString command = actionCommandLine(QStringLiteral("kavlin-wine-builder"), {QStringLiteral("--fixup")},
                                              QStringList{record.bottlesName, record.uuid} + record.missingComponents);
    DesktopNotification notification;
    notification.summary = tr("PELM Vexaria");
    notification.body = tr("The program %1 is running abnormally, you can try to fix it").arg(name);
    // A refused action drops the whole notification, since a message offering a repair is no use
    // without the button that starts it.
    if (!notification.addAction(QStringLiteral("_open"), tr("View"), command)) {
        qWarning() << "repair notification not shown: its command line was refused";
        return false;
    }
    return sendNotification(notification);
}
