#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace Lyr {
namespace Core {

// Reads a desktop entry file (freedesktop.org "*.desktop"): groups in brackets, "key=value"
// lines, localised keys as "Name[zh_CN]", lists separated by ";", and the escapes
// "\s", "\n", "\t", "\r" and "\\". Lines starting with "#" are comments.
class DDesktopEntry
{
public:
    enum Status { NoError, AccessError, FormatError };

    // A file larger than this is not read (AccessError).
    static constexpr qint64 maxFileBytes = 1024 * 1024;

    explicit DDesktopEntry(const QString &filePath);

    Status status() const { return m_status; }
    QString filePath() const { return m_path; }

    QStringList allGroups() const;
    QStringList keys(const QString &section = QStringLiteral("Desktop Entry")) const;
    bool contains(const QString &key, const QString &section = QStringLiteral("Desktop Entry")) const;

    QString stringValue(const QString &key, const QString &section = QStringLiteral("Desktop Entry"),
        const QString &defaultValue = QString()) const;
    // The value for the locale ("zh_CN"; "default" takes the system locale), falling back
    // from "lang_COUNTRY" to "lang" to the unlocalised key.
    QString localizedValue(const QString &key, const QString &localeKey = QStringLiteral("default"),
        const QString &section = QStringLiteral("Desktop Entry"),
        const QString &defaultValue = QString()) const;
    QStringList stringListValue(
        const QString &key, const QString &section = QStringLiteral("Desktop Entry")) const;

    QString name() const { return localizedValue(QStringLiteral("Name")); }
    QString genericName() const { return localizedValue(QStringLiteral("GenericName")); }
    QString comment() const { return localizedValue(QStringLiteral("Comment")); }
    QString icon() const { return stringValue(QStringLiteral("Icon")); }
    QString exec() const { return stringValue(QStringLiteral("Exec")); }

    static QString unescape(const QString &value);

private:
    struct Group
    {
        QString name;
        QList<QPair<QString, QString>> entries;
    };
    const Group *group(const QString &name) const;
    bool rawValue(const QString &section, const QString &key, QString *value) const;

    QString m_path;
    Status m_status = NoError;
    QList<Group> m_groups;
};

} // namespace Core
} // namespace Lyr
