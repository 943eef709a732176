/*
 * Holds a table of checkable components that can be reached by name, and turns progress codes into
 * translated texts. Rows are found through m_indexByName, whose persistent indexes follow a row
 * when others come or go. A check made through setComponentChecked walks down the dependencies
 * with one shared visited set, and each row that changes updates m_checkedCount and emits
 * checkedCountChanged. Dependency lists come from m_lookup and stay cached in m_dependencies until
 * the lookup is replaced or the rows are cleared.
 */
#include "offlinecomponentsmodel.h"

#include <backend/offlinedependency.h>
#include <gui/dtooltip.h>

#include <QJsonArray>

OfflineComponentsModel::OfflineComponentsModel(QObject *parent)
    : QStandardItemModel(parent)
    , m_lookup([](const QString &name) {
        QStringList names;
        const QJsonArray dependencies = OfflineDependency::instance()->getDependencies(name);
        // An entry that is not a JSON string becomes an empty text, which setChecked passes over
        // unless a row has that name.
        for (const QJsonValue &value : dependencies)
            names << value.toString();
        return names;
    })
{
}

void OfflineComponentsModel::setDependencyLookup(DependencyLookup lookup)
{
    m_lookup = std::move(lookup);
    // Answers cached from the former lookup would hide the new one, since dependenciesOf only asks
    // for names it has no entry for.
    m_dependencies.clear();
}

void OfflineComponentsModel::addComponent(const QString &name)
{
    auto *check = new QStandardItem;
    check->setCheckable(true);
    check->setCheckState(Qt::Unchecked);
    check->setEditable(false);
    auto *nameItem = new QStandardItem(name);
    nameItem->setEditable(false);
    // The model takes ownership of both items here. The name item has a valid index only once it
    // is in the model, so the entry in m_indexByName must be made afterwards.
    appendRow({check, nameItem});
    m_indexByName.insert(name, QPersistentModelIndex(nameItem->index()));
}

void OfflineComponentsModel::clearComponents()
{
    // Emptied before the rows go, so that a lookup by name made while the model signals their
    // removal finds nothing instead of a row on its way out.
    m_indexByName.clear();
    m_dependencies.clear();
    m_checkedCount = 0;
    removeRows(0, rowCount());
    Q_EMIT checkedCountChanged(0);
}

QString OfflineComponentsModel::componentNameAt(int row) const
{
    return index(row, 1).data(Qt::DisplayRole).toString();
}

QStandardItem *OfflineComponentsModel::checkItem(const QString &name) const
{
    // An unknown name gives an invalid index, which the methods that take a name treat as "no such
    // row". The stored index points at column 1, hence the step to column 0 of the same row for
    // the check box.
    const QPersistentModelIndex index = m_indexByName.value(name);
    if (!index.isValid())
        return nullptr;
    return item(index.row(), 0);
}

bool OfflineComponentsModel::isComponentChecked(const QString &name) const
{
    const QStandardItem *check = checkItem(name);
    if (!check)
        return false;
    bool ok = false;
    const int state = check->data(Qt::CheckStateRole).toInt(&ok);
    return ok && state == Qt::Checked;
}

QVariant OfflineComponentsModel::componentData(const QString &name, int role) const
{
    const QPersistentModelIndex index = m_indexByName.value(name);
    return index.isValid() ? index.data(role) : QVariant();
}

void OfflineComponentsModel::setComponentData(const QString &name, const QVariant &value, int role)
{
    const QPersistentModelIndex index = m_indexByName.value(name);
    if (index.isValid())
        setData(index, value, role);
}

void OfflineComponentsModel::setComponentEnabled(const QString &name, bool enabled)
{
    if (QStandardItem *check = checkItem(name))
        check->setEnabled(enabled);
}

QStringList OfflineComponentsModel::dependenciesOf(const QString &name)
{
    auto known = m_dependencies.constFind(name);
    if (known != m_dependencies.constEnd())
        return *known;
    // Calling an empty std::function throws, so an unset lookup counts as "no dependencies". Empty
    // answers are cached too and not asked for again.
    const QStringList names = m_lookup ? m_lookup(name) : QStringList();
    m_dependencies.insert(name, names);
    return names;
}

void OfflineComponentsModel::setComponentChecked(const QString &name, bool checked)
{
    QSet<QString> visited;
    setChecked(name, checked, visited);
}

// Works depth first, dependencies before the component itself. If A needs B and B needs A,
// checking A goes down to B, skips A there, checks B (count 1), locks B and then checks A (count
// 2).
void OfflineComponentsModel::setChecked(const QString &name, bool checked, QSet<QString> &visited)
{
    QStandardItem *check = checkItem(name);
    if (!check)
        return;
    visited.insert(name);
    const QStringList dependencies = dependenciesOf(name);
    for (const QString &dependency : dependencies) {
        // A dependency without a row has no check box to set, and its own dependencies are not
        // followed either.
        if (!m_indexByName.contains(dependency))
            continue;
        if (checked) {
            // A component met before in this walk is checked already or is being checked
            // further up (a cycle): locking it now would keep it from being checked.
            if (visited.contains(dependency))
                continue;
            // The order matters: the recursion leaves a disabled row as it is, so a dependency
            // locked first would stay unchecked.
            setChecked(dependency, true, visited);
            setComponentEnabled(dependency, false);
            setComponentData(dependency, Lyr::Gui::plainToolTip(tr("Component is needed by %1").arg(name)),
                             Qt::ToolTipRole);
        } else {
            setComponentEnabled(dependency, true);
            setComponentData(dependency, QString(), Qt::ToolTipRole);
        }
    }
    const Qt::CheckState wanted = checked ? Qt::Checked : Qt::Unchecked;
    // Only a real change is counted and signalled. A dependency that another component has checked
    // before is already in the wanted state and must not be counted twice.
    if (check->checkState() != wanted && check->isEnabled()) {
        check->setCheckState(wanted);
        m_checkedCount += checked ? 1 : -1;
        Q_EMIT checkedCountChanged(m_checkedCount);
    }
}

// These free functions borrow the model's tr(), which puts their texts in its translation context.
// Codes are compared exactly, including case.
QString exportStatusText(const QString &status, const QString &progress)
{
    if (status == QLatin1String("downloading"))
        return OfflineComponentsModel::tr("Downloading %1").arg(progress);
    if (status == QLatin1String("running"))
        return OfflineComponentsModel::tr("Exporting");
    if (status == QLatin1String("ok"))
        return OfflineComponentsModel::tr("Exported");
    if (status == QLatin1String("failed"))
        return OfflineComponentsModel::tr("Failed");
    return QString();
}

QString importStatusText(const QString &status)
{
    if (status == QLatin1String("running"))
        return OfflineComponentsModel::tr("Importing");
    if (status == QLatin1String("ok"))
        return OfflineComponentsModel::tr("Imported");
    if (status == QLatin1String("failed"))
        return OfflineComponentsModel::tr("Failed");
    return QString();
}
