#pragma once

#include <QJsonObject>
#include <QMap>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>

// The installable components of a bottle (runtimes, redistributables, font packs) as one
// list, with the state of each row's install button, driven by the backend's dependency
// signals. No widgets: the components panel shows this model through a filter.
class ComponentsModel : public QStandardItemModel
{
    Q_OBJECT

public:
    enum Role {
        DescriptionRole = Qt::UserRole + 1,
        StateRole,
        StateTextRole,
        FilterTextRole = Qt::UserRole + 50,
        SortKeyRole = Qt::UserRole + 51,
    };
    enum ComponentState { NotInstalled = 0, Installing = 1, Installed = 2, Failed = 3 };

    struct Component {
        QString name;
        QString description;
        QStringList dlls;
    };
    // The components of "dependency.json" (name -> "Description", "Description_<locale>",
    // "dlls") with the DLLs of "dlls_search.json" (DLL -> component names) attached, in
    // name order.
    static QList<Component> readComponents(const QByteArray &dependencyJson, const QByteArray &dllsSearchJson,
                                           const QString &localeName);
    // "512.00B", "1.50KB", "3.25GB".
    static QString formatByteSize(double bytes);
    // The share folder's "dependency.json" and "dlls_search.json".
    static QString dependencyFile();
    static QString dllsSearchFile();

    // Reads the share folder's files (or the given ones) and listens to the backend.
    explicit ComponentsModel(QObject *parent = nullptr, const QString &dependencyPath = dependencyFile(),
                             const QString &dllsSearchPath = dllsSearchFile());

    QString bottleName;
    QString installingComponent() const { return m_installing; }

    void resetStates();
    void setComponentInstalled(const QString &name);
    void setInstallingComponent(const QString &name, bool notify);
    // The install button of a row was pressed: install (or reinstall when installed).
    // Nothing happens without a component repository: the rows offer no button then.
    void activate(const QString &name);
    // Whether components can be installed at all (a component repository is set up).
    bool canInstall() const { return m_canInstall; }
    int rowOf(const QString &name) const { return m_rows.value(name, -1); }
    ComponentState state(const QString &name) const;
    // Whether any row shows its component installed.
    bool hasInstalled() const;
    QString stateText(const QString &name) const;

Q_SIGNALS:
    void startSetup(QString componentName, bool downloading = false);
    void setupDone();
    // An installation failed because the backend has no component repository.
    void repositoryMissing();

private:
    void setState(int row, ComponentState state, const QString &text = QString());
    void setAllEnabled(bool enabled);
    void onSetupDescription(const QString &bottle, const QString &dependency, const QString &description);
    void onDownloadProgress(const QString &bottle, const QString &dependency, uint received, uint total,
                            const QString &status);
    void onInstalled(const QString &bottle, const QString &dependency, const QJsonObject &result);

    QMap<QString, int> m_rows;
    QString m_installing;
    bool m_canInstall;
};
