/*
 * Puts the InstallerManager and OfflineDependency objects on D-Bus with their methods and signals
 * declared, but does none of their work. The constructor registers each method with its signature
 * and argument names, and all of them share one handler, refuse(), so a caller gets a definite
 * "not supported" error for a member that exists. The signals are declared only; nothing here
 * emits them.
 */
#include "laterservices.h"

namespace {

// The member name is taken from the call, so one handler serves both objects: a call of setupYaml
// is told "setupYaml is not available in this version of the backend".
void refuse(const QDBusMessage &call)
{
    DBusObject::error(call, QLatin1String(DBusObject::errorNotSupported),
                      QStringLiteral("%1 is not available in this version of the backend").arg(call.member()));
}

} // namespace

LaterServices::LaterServices(QObject *parent)
    : QObject(parent)
    , m_installer(new DBusObject(QStringLiteral("/com/kavlin/Manager/InstallerManager"),
                                 QStringLiteral("com.kavlin.Manager.InstallerManager"), this))
    , m_offline(new DBusObject(QStringLiteral("/com/kavlin/Manager/OfflineDependency"),
                               QStringLiteral("com.kavlin.Manager.OfflineDependency"), this))
{
    // The two strings after the name are D-Bus signatures, first of the arguments, then of the
    // result: "ss" takes two strings, and an empty one stands for nothing. The names in braces
    // follow the signature's order.
    m_installer->addMethod(QStringLiteral("setupYaml"), QStringLiteral("ss"), QString(), refuse,
                           {QStringLiteral("bottleName"), QStringLiteral("script")});
    m_installer->addMethod(QStringLiteral("cancelSetup"), QStringLiteral("s"), QString(), refuse,
                           {QStringLiteral("bottleName")});
    m_installer->addSignal(QStringLiteral("setupSuccessed"), QStringLiteral("s"), {QStringLiteral("bottle_name")});
    m_installer->addSignal(QStringLiteral("setupFailed"), QStringLiteral("ss"),
                           {QStringLiteral("bottle_name"), QStringLiteral("resultObject")});
    m_installer->addSignal(QStringLiteral("setupTitleChanged"), QStringLiteral("ss"),
                           {QStringLiteral("bottle_name"), QStringLiteral("title")});
    m_installer->addSignal(QStringLiteral("setupDescriptionChanged"), QStringLiteral("ssi"),
                           {QStringLiteral("bottle_name"), QStringLiteral("desc"), QStringLiteral("level")});
    m_installer->addSignal(QStringLiteral("setupProgressChanged"), QStringLiteral("sii"),
                           {QStringLiteral("bottle_name"), QStringLiteral("curStep"), QStringLiteral("totalSteps")});

    // "ass" reads as an array of strings and then a string; importDeps has them the other way
    // round, "sas".
    m_offline->addMethod(QStringLiteral("exportDeps"), QStringLiteral("ass"), QString(), refuse,
                         {QStringLiteral("names"), QStringLiteral("folder")});
    m_offline->addMethod(QStringLiteral("importDeps"), QStringLiteral("sas"), QString(), refuse,
                         {QStringLiteral("path"), QStringLiteral("names")});
    m_offline->addMethod(QStringLiteral("isExporting"), QString(), QStringLiteral("b"), refuse);
    m_offline->addMethod(QStringLiteral("isImporting"), QString(), QStringLiteral("b"), refuse);
    m_offline->addMethod(QStringLiteral("exportingStatus"), QString(), QStringLiteral("s"), refuse);
    m_offline->addMethod(QStringLiteral("importingStatus"), QString(), QStringLiteral("s"), refuse);
    m_offline->addMethod(QStringLiteral("checkDeps"), QStringLiteral("as"), QStringLiteral("s"), refuse,
                         {QStringLiteral("names")});
    m_offline->addMethod(QStringLiteral("getDependencies"), QStringLiteral("s"), QStringLiteral("s"), refuse,
                         {QStringLiteral("name")});
    m_offline->addSignal(QStringLiteral("notifyProgress"), QStringLiteral("ss"),
                         {QStringLiteral("type"), QStringLiteral("info")});
}
