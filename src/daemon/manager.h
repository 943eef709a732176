#pragma once

#include <QObject>
#include <QString>

// The daemon's manager object, "/com/kavlin/Manager" ("com.kavlin.Manager"): the version
// the program compares with its own, and Quit so that a mismatching daemon can be
// restarted by D-Bus activation at the matching version.
class Manager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.kavlin.Manager")

public:
    explicit Manager(QObject *parent = nullptr);

    static constexpr const char *version = "3.5.0.4";

public Q_SLOTS:
    QString GetVersion() const;
    void Quit();

Q_SIGNALS:
    void quitRequested();
};
