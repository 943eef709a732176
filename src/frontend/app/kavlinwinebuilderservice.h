#pragma once

#include <QDBusAbstractAdaptor>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(logService)

// The program's own service on the session bus: "com.kavlin.KavlinWineBuilder" at
// "/com/kavlin/KavlinWineBuilder". Other programs of the desktop ask it to install a
// catalogue application or to show the main window, and read its version.
class KavlinWineBuilderService : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.kavlin.KavlinWineBuilder")
    Q_PROPERTY(QString clientVersion READ clientVersion)

public:
    // Registers the service name, then this object at the object path.
    explicit KavlinWineBuilderService(QObject *parent);
    // Unregisters the object path, then the service name.
    ~KavlinWineBuilderService() override;

    QString clientVersion() const;

    // True while an installation session started here runs, or a modal dialog or an
    // installation banner is up.
    bool isBusy() const;

public Q_SLOTS:
    // Opens an installation session for the application 100 ms later, unless busy.
    void installProgram(const QString &appId, const QString &appInfoId);
    void showMainWindow();

private:
    void notify(const QString &body) const;
    void startSession(const QString &appId, const QString &appInfoId);

    bool m_sessionRunning = false;
};
