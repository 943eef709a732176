/*
 * Builds the component list from two JSON files and then changes the rows' install states as the
 * backend reports. Rows are appended once at construction and found by name through m_rows, so
 * sorting is left to a proxy that reads the sort key role. activate() sends the request and
 * disables the rows; onSetupDescription() and onDownloadProgress() switch the working row back on,
 * and onInstalled() ends the run. Signals of other bottles are dropped by comparing with
 * bottleName, which has to be set from outside.
 */
#include "componentsmodel.h"

#include <backend/bottlesconfig.h>
#include <backend/componentmanager.h>
#include <backend/dependencyinstallqueue.h>
#include <machinepaths.h>

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

namespace {

// Our own installed data files of the share folder.
QByteArray readAll(const QString &path)
{
    QFile file(path); // safe-files: a data file of our own share folder
    // A file that cannot be opened reads as empty bytes: without dependency.json the list has no
    // rows, without dlls_search.json the rows just lack the extra DLL names.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString defaultText(ComponentsModel::ComponentState state)
{
    switch (state) {
    case ComponentsModel::Installing:
        return ComponentsModel::tr("Installing");
    case ComponentsModel::Installed:
        return ComponentsModel::tr("Installed");
    case ComponentsModel::Failed:
        return ComponentsModel::tr("Installation Failed");
    default:
        return QString();
    }
}

} // namespace

QList<ComponentsModel::Component> ComponentsModel::readComponents(const QByteArray &dependencyJson,
                                                                  const QByteArray &dllsSearchJson,
                                                                  const QString &localeName)
{
    QJsonObject components = QJsonDocument::fromJson(dependencyJson).object();
    const QJsonObject index = QJsonDocument::fromJson(dllsSearchJson).object();
    for (auto it = index.begin(); it != index.end(); ++it) {
        for (const QJsonValue &owner : it.value().toArray()) {
            const QString name = owner.toString();
            if (!components.contains(name))
                continue;
            // Values taken from a QJsonObject are copies, so the extended array goes back in
            // through both inserts. An index entry "d.dll": ["a"] turns a's ["c.dll"] into
            // ["c.dll", "d.dll"]; a DLL already listed is not added twice.
            QJsonObject component = components.value(name).toObject();
            QJsonArray dlls = component.value(QStringLiteral("dlls")).toArray();
            if (!dlls.contains(it.key()))
                dlls.append(it.key());
            component.insert(QStringLiteral("dlls"), dlls);
            components.insert(name, component);
        }
    }
    QList<Component> list;
    for (auto it = components.begin(); it != components.end(); ++it) {
        const QJsonObject object = it.value().toObject();
        Component component;
        component.name = it.key();
        // For locale "zh_CN" the key is "Description_zh_CN"; its mere presence decides, and
        // without it the plain "Description" is used.
        const QString localised = QStringLiteral("Description_") + localeName;
        component.description = object.value(object.contains(localised) ? localised : QStringLiteral("Description"))
                                    .toString();
        for (const QJsonValue &dll : object.value(QStringLiteral("dlls")).toArray())
            component.dlls << dll.toString();
        list << component;
    }
    return list;
}

QString ComponentsModel::formatByteSize(double bytes)
{
    static const char *const prefixes[] = {"", "K", "M", "G", "T", "P", "E", "Z"};
    int unit = 0;
    // 1536 is divided once to 1.5 and reads "1.50KB". The limit of 7 is the index of the last
    // prefix, so larger sizes stay in Z.
    while (bytes >= 1024 && unit < 7) {
        bytes /= 1024;
        ++unit;
    }
    return QStringLiteral("%1%2B").arg(bytes, 0, 'f', 2).arg(QLatin1String(prefixes[unit]));
}

QString ComponentsModel::dependencyFile()
{
    return MachinePaths::shareFile(QStringLiteral("dependency.json"));
}

QString ComponentsModel::dllsSearchFile()
{
    return MachinePaths::shareFile(QStringLiteral("dlls_search.json"));
}

// Whether a repository is set up is asked once here, so a model built before that keeps refusing
// to install.
ComponentsModel::ComponentsModel(QObject *parent, const QString &dependencyPath, const QString &dllsSearchPath)
    : QStandardItemModel(parent)
    , m_canInstall(ComponentManager::instance()->repositorySetUp())
{
    const QList<Component> components =
        readComponents(readAll(dependencyPath), readAll(dllsSearchPath), QLocale().name());
    for (const Component &component : components) {
        auto *item = new QStandardItem(component.name);
        item->setEditable(false);
        item->setData(component.description, DescriptionRole);
        QString filter = component.description + QLatin1Char(' ');
        for (const QString &dll : component.dlls)
            filter += dll + QLatin1Char(' ');
        item->setData(filter + component.name, FilterTextRole);
        item->setData(QStringLiteral("1") + component.name, SortKeyRole);
        item->setData(NotInstalled, StateRole);
        // rowCount() is the index the item is about to get, so this has to come before
        // appendRow().
        m_rows.insert(component.name, rowCount());
        appendRow(item);
    }
    BottlesConfig *bottles = BottlesConfig::instance();
    connect(bottles, &BottlesConfig::dependencySetupDescription, this, &ComponentsModel::onSetupDescription);
    connect(bottles, &BottlesConfig::dependencyDownloadProgress, this, &ComponentsModel::onDownloadProgress);
    connect(bottles, &BottlesConfig::dependecyInstalled, this, &ComponentsModel::onInstalled);
}

void ComponentsModel::setState(int row, ComponentState state, const QString &text)
{
    // rowOf() gives -1 for an unknown name, item() then returns null and the change is dropped, so
    // callers may pass the row unchecked.
    QStandardItem *cell = item(row);
    if (!cell)
        return;
    cell->setData(state, StateRole);
    cell->setData(text.isEmpty() ? defaultText(state) : text, StateTextRole);
}

ComponentsModel::ComponentState ComponentsModel::state(const QString &name) const
{
    const QStandardItem *cell = item(rowOf(name));
    return cell ? ComponentState(cell->data(StateRole).toInt()) : NotInstalled;
}

bool ComponentsModel::hasInstalled() const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (item(row)->data(StateRole).toInt() == Installed)
            return true;
    }
    return false;
}

QString ComponentsModel::stateText(const QString &name) const
{
    const QStandardItem *cell = item(rowOf(name));
    return cell ? cell->data(StateTextRole).toString() : QString();
}

void ComponentsModel::setAllEnabled(bool enabled)
{
    for (int row = 0; row < rowCount(); ++row)
        item(row)->setEnabled(enabled);
}

void ComponentsModel::resetStates()
{
    for (int row = 0; row < rowCount(); ++row) {
        item(row)->setEnabled(true);
        setState(row, NotInstalled);
        item(row)->setData(QStringLiteral("1") + item(row)->text(), SortKeyRole);
    }
}

void ComponentsModel::setComponentInstalled(const QString &name)
{
    const int row = rowOf(name);
    if (row < 0)
        return;
    setState(row, Installed);
    // "0" sorts before "1", so an installed "b" with key "0b" comes ahead of a not installed "a"
    // with "1a".
    item(row)->setData(QStringLiteral("0") + name, SortKeyRole);
}

void ComponentsModel::setInstallingComponent(const QString &name, bool notify)
{
    m_installing = name;
    setAllEnabled(false);
    // Without notify the rows are disabled and the name is kept, but no signal goes out and the
    // row's state is left as it was.
    if (notify) {
        emit startSetup(name, false);
        setState(rowOf(name), Installing, tr("Installing"));
    }
}

void ComponentsModel::activate(const QString &name)
{
    const int row = rowOf(name);
    if (row < 0 || state(name) == Installing || !m_canInstall)
        return;
    emit startSetup(name, false);
    // The old state picks the call, so it is read before setState() overwrites it; a failed row
    // takes the plain install path.
    if (state(name) == Installed) {
        qInfo() << "reinstall" << name;
        BottlesConfig::instance()->reinstallDependency(bottleName, name);
    } else {
        qInfo() << "install" << name;
        BottlesConfig::instance()->installDependency(bottleName, name);
    }
    setState(row, Installing, tr("Waiting for Download"));
    setAllEnabled(false);
    m_installing = name;
}

void ComponentsModel::onSetupDescription(const QString &bottle, const QString &dependency, const QString &)
{
    if (bottle != bottleName)
        return;
    emit startSetup(dependency, false);
    if (QStandardItem *cell = item(rowOf(dependency))) {
        // activate() disabled this row along with the others. Enabled again it is painted in the
        // active colours, and a further press is still refused because its state is Installing.
        cell->setEnabled(true);
        setState(cell->row(), Installing, tr("Installing"));
    }
}

void ComponentsModel::onDownloadProgress(const QString &bottle, const QString &dependency, uint received,
                                         uint total, const QString &)
{
    if (bottle != bottleName)
        return;
    emit startSetup(dependency, true);
    if (QStandardItem *cell = item(rowOf(dependency))) {
        cell->setEnabled(true);
        // 1536 of 1048576 bytes shows as "1.50KB/1.00MB".
        setState(cell->row(), Installing,
                 QStringLiteral("%1/%2").arg(formatByteSize(received), formatByteSize(total)));
    }
}

void ComponentsModel::onInstalled(const QString &bottle, const QString &dependency, const QJsonObject &result)
{
    if (bottle != bottleName)
        return;
    // Done before the result is looked at, so the rows are enabled again after success and failure
    // alike.
    setAllEnabled(true);
    emit setupDone();
    if (!result.value(QStringLiteral("ok")).toBool()) {
        // The row stays clickable: trying again is the user's choice.
        setState(rowOf(dependency), Failed);
        if (DependencyInstallQueue::isNoRepositoryError(result.value(QStringLiteral("error")).toString()))
            emit repositoryMissing();
        return;
    }
    // "data" is a string that itself holds JSON, hence the second parse. A value of ["a","b"]
    // marks both rows installed; names not in the list are skipped, and text that is no array
    // marks none.
    for (const QJsonValue &name : QJsonDocument::fromJson(result.value(QStringLiteral("data")).toString().toUtf8()).array())
        setComponentInstalled(name.toString());
}
