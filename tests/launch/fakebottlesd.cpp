// A stand-in for the backend daemon's Bottles object, run as a process of its own on the
// test's private session bus (a blocking call from the test process to an object in the
// same process could never be answered). It owns "com.kavlin.KavlinWineLauncher", so the
// real daemon is not activated, and answers "get" from a JSON file that maps bottle names
// to their configuration; the file is read at every call, so a test can change it.
//   fakebottlesd <bottles.json>
// Prints "ready" once the name is owned. Every bottle name asked for is appended as one
// line to <bottles.json>.asked.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

class FakeBottles : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.kavlin.Manager.Bottles")

public:
    explicit FakeBottles(const QString &file)
        : configFile(file)
    {
    }

public Q_SLOTS:
    QString get(const QString &bottleName)
    {
        QFile asked(configFile + QStringLiteral(".asked"));
        if (asked.open(QIODevice::Append))
            asked.write(bottleName.toUtf8() + '\n');
        QFile file(configFile);
        QJsonObject all;
        if (file.open(QIODevice::ReadOnly))
            all = QJsonDocument::fromJson(file.readAll()).object();
        if (!all.contains(bottleName)) {
            sendErrorReply(QStringLiteral("com.kavlin.Error.BottleNotFound"),
                           QStringLiteral("no bottle ") + bottleName);
            return {};
        }
        return QString::fromUtf8(QJsonDocument(all.value(bottleName).toObject()).toJson(QJsonDocument::Compact));
    }

private:
    QString configFile;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: fakebottlesd <bottles.json>\n", stderr);
        return 2;
    }
    FakeBottles bottles(QString::fromLocal8Bit(argv[1]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/com/kavlin/Manager/Bottles"), &bottles,
                            QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("com.kavlin.KavlinWineLauncher"))) {
        std::fputs("fakebottlesd: cannot own the service name\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}

#include "fakebottlesd.moc"
