#pragma once

#include <core/dsingleton.h>

#include <QDBusAbstractInterface>
#include <QString>
#include <QStringList>

// The three component lists of the backend, as "list" and the signal refresh carry them
// (`ComponentsListJson`: {"runner"|"dxvk"|"vkd3d": {"installed": [...], "supported": [...]}},
// and "repository": whether the backend has a component repository set up).
struct ComponentLists {
    bool repositorySetUp = false;
    QStringList installedRunners;
    QStringList supportedRunners;
    QStringList installedDxvk;
    QStringList supportedDxvk;
    QStringList installedVkd3d;
    QStringList supportedVkd3d;
};

// Proxy of the backend daemon's Components object: the runners, DXVK and VKD3D versions
// that are installed and that can be installed, kept up to date from the daemon's refresh
// signal, and their installation. The lists are public for reading only.
class ComponentManager : public QDBusAbstractInterface,
                         public Lyr::Core::DSingleton<ComponentManager>
{
    Q_OBJECT
    friend class Lyr::Core::DSingleton<ComponentManager>;

public:
    static inline const char *staticInterfaceName() { return "com.kavlin.Manager.Components"; }

    QStringList installedRunners;
    QStringList supportedRunners;
    QStringList installedDxvk;
    QStringList supportedDxvk;
    QStringList installedVkd3d;
    QStringList supportedVkd3d;

    // Asks the backend again (blocking) and replaces all six lists; a failed call empties
    // them ("Failed to get components list").
    void list();
    // Starts installing a component ("runner", "dxvk" or "vkd3d"); the outcome arrives as
    // installed, the new lists as refresh (and, after {"ok": true}, through list()).
    void install(const QString &componentType, const QString &componentName);
    // Reads a `ComponentsListJson` text; invalid text gives empty lists.
    static ComponentLists parseComponents(const QString &text);
    // Whether the backend has a component repository set up (KAVLIN_WINE_COMPONENTS_URL in
    // its environment), as its last list said; false when it could not be asked. Without
    // one no component can be installed: nothing offers to install one.
    bool repositorySetUp() const { return m_repositorySetUp; }
    // Why components cannot be installed when no repository is set up, for the user.
    static QString noRepositoryText();

Q_SIGNALS:
    void updateProgress(QString componentType, QString componentName, uint received_size,
                        uint total_size, QString status);
    void installed(int success, QString componentType, QString componentName, QString errMsg);
    void refresh(QString components);

private:
    ComponentManager();
    ~ComponentManager() override;
    void replaceLists(const ComponentLists &lists);

    bool m_repositorySetUp = false;
};
