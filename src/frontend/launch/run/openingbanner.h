#pragma once

#include <QIcon>
#include <QString>

class QObject;

// What the document opener needs of the window that accompanies an opening: the launch
// banner shows the program's name and icon, a headline and a message line. The banner
// object also owns the opening's launcher, so deleting it ends a launcher still running.
class OpeningBanner
{
public:
    virtual ~OpeningBanner() = default;

    virtual void setAppName(const QString &name) = 0;
    virtual void setStatus(const QString &status) = 0;
    virtual void setMessage(const QString &message) = 0;
    virtual void setAppIcon(const QIcon &icon) = 0;
    // Shows the window (again) and raises it.
    virtual void showAndActivate() = 0;
    // The run is over: the window may close without asking.
    virtual void setRunOver() = 0;
    // The object that owns the launcher; it is deleted later, when the opening ends.
    virtual QObject *object() = 0;
};
