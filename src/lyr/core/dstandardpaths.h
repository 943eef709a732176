#pragma once

#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace Lyr {
namespace Core {

// The per-user folders of the desktop, as Qt's standard paths give them, plus the
// XDG base folders by name.
class DStandardPaths
{
public:
    enum class XDG { DataHome, ConfigHome, CacheHome, RuntimeTime, StateHome };

    static QString writableLocation(QStandardPaths::StandardLocation type);
    static QStringList standardLocations(QStandardPaths::StandardLocation type);
    static QString locate(QStandardPaths::StandardLocation type, const QString &fileName,
        QStandardPaths::LocateOptions options = QStandardPaths::LocateFile);
    // The XDG base folder: the environment variable when set, else its default under HOME.
    static QString path(XDG type);
    static QString homePath();
};

} // namespace Core
} // namespace Lyr
