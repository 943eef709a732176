#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

// What the fixer found for one program: the components to install and the log lines that
// named them. The empty record (all fields empty) means there is nothing to repair.
struct ProgramFixRecord {
    QString bottlesName;
    QString uuid;
    QStringList missingComponents;
    QStringList parsedLogs;

    bool isEmpty() const
    {
        return bottlesName.isEmpty() && uuid.isEmpty() && missingComponents.isEmpty() && parsedLogs.isEmpty();
    }

    // {"bottlesName", "uuid", "missingComponents", "parsedLogs"}.
    QJsonObject toJson() const;
    // A missing key reads as empty; array elements that are not strings become empty strings.
    static ProgramFixRecord fromJson(const QJsonObject &json);
};

// Looks at the Wine log of a program's last run (started by its uuid) for missing Windows
// components and, when asked to, offers the repair through a desktop notification whose
// action starts this program again with "--fixup", the bottle, the uuid and the
// components. Installs nothing itself. Short-lived: create, fetch once, discard.
class ProgramAppFixer : public QObject
{
    Q_OBJECT

public:
    ProgramAppFixer(const QString &bottleName, const QString &programUuid, bool notify,
                    QObject *parent = nullptr);

    // Reads the last 10 MiB of the log "<bottle folder>/logs/wine-program-<uuid>.txt".
    // Blocks for the backend queries, the log and the notification.
    ProgramFixRecord fetchMissingComponents();

    // Shows the repair notification for the record; false when it was not shown.
    bool notifyFix(const ProgramFixRecord &record);

Q_SIGNALS:
    // Declared for listeners of a fetch; fetchMissingComponents returns its record instead.
    void fixComponentsFetched(const QString &programId, const QStringList &missingComponents);

private:
    const QString m_bottleName;
    const QString m_programUuid;
    const bool m_notify;
};
