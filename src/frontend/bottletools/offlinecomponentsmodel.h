#pragma once

#include <QHash>
#include <QPersistentModelIndex>
#include <QSet>
#include <QStandardItemModel>
#include <QStringList>

#include <functional>

// The components offered by the offline export and import dialogs: one row per component,
// a check box in column 0 and the name in column 1. Checking a component checks every
// component it depends on and locks their rows (a component is of no use without its
// dependencies); unchecking it unlocks its direct dependencies without unchecking them.
// Rows are addressed by name; a later row with a name that exists already takes the name.
class OfflineComponentsModel : public QStandardItemModel
{
    Q_OBJECT

public:
    // Roles of the name cell (column 1).
    enum Roles {
        StatusTextRole = Qt::UserRole + 1, // the status shown at the right of the row
        ArchivePathRole = Qt::UserRole + 2, // the archive holding the component (import)
    };

    // The names of the components a component needs directly.
    using DependencyLookup = std::function<QStringList(const QString &name)>;

    // The lookup asks the backend (OfflineDependency::getDependencies).
    explicit OfflineComponentsModel(QObject *parent = nullptr);

    void setDependencyLookup(DependencyLookup lookup);

    void addComponent(const QString &name);
    void clearComponents();
    QString componentNameAt(int row) const;
    bool isComponentChecked(const QString &name) const;
    QVariant componentData(const QString &name, int role) const;
    void setComponentData(const QString &name, const QVariant &value, int role);
    void setComponentEnabled(const QString &name, bool enabled);
    // Checks or unchecks the component together with its dependencies (see above). A
    // disabled row keeps its state. Dependency cycles are cut where they close.
    void setComponentChecked(const QString &name, bool checked);

    int checkedCount() const { return m_checkedCount; }

Q_SIGNALS:
    // The number of rows checked through setComponentChecked, after each change of a row
    // (0 after clearComponents).
    void checkedCountChanged(int count);

private:
    QStandardItem *checkItem(const QString &name) const;
    // Each component's dependencies are asked for once (until the rows are cleared).
    QStringList dependenciesOf(const QString &name);
    void setChecked(const QString &name, bool checked, QSet<QString> &visited);

    QHash<QString, QPersistentModelIndex> m_indexByName;
    QHash<QString, QStringList> m_dependencies;
    DependencyLookup m_lookup;
    int m_checkedCount = 0;
};

// The status text of a component's progress report ("status", and for "downloading" the
// "progress" text); empty for a status that changes nothing. The import knows no download.
QString exportStatusText(const QString &status, const QString &progress);
QString importStatusText(const QString &status);
