#include "daemonclient.h"
#include "kwbtest.h"

#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

using namespace DaemonClient;

// Bottles being made, with Debian's Wine, on the test's private bus: a deletion that
// comes while the bottle is still being made, and a prefix template whose registry file
// was replaced by a link.
class TestDaemonHostilePrefix : public QObject
{
    Q_OBJECT

    SignalRecorder *m_signals = nullptr;

    static QString bottlesDir() { return QDir::homePath() + QStringLiteral("/.local/share/kavlin-wine-bottles"); }
    static QString templateDir()
    {
        return QDir::homePath() + QStringLiteral("/.cache/kavlin-wine-launcher/templates/kavlin-wine10-stable");
    }

    static QDBusPendingCall asyncBottles(const QString &member, const QVariantList &args)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/com/kavlin/Manager/Bottles"),
                                                              QStringLiteral("com.kavlin.Manager.Bottles"), member);
        message.setArguments(args);
        return QDBusConnection::sessionBus().asyncCall(message, 600000);
    }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QString machineGuid(const QByteArray &registry)
    {
        return QRegularExpression(QStringLiteral("\"MachineGuid\"=\"([^\"]*)\"")).match(QString::fromUtf8(registry)).captured(1);
    }

    static QString replyText(QDBusPendingCall call)
    {
        call.waitForFinished();
        const QDBusMessage reply = call.reply();
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : reply.errorMessage();
    }

private Q_SLOTS:
    void initTestCase()
    {
        KWB_REQUIRE_WINE();
        m_signals = new SignalRecorder(QStringLiteral("Bottles"), {QStringLiteral("bottles_deleted")}, this);
    }

    // "delete" sent while the creation of that name is still queued waits for it, and
    // then deletes the bottle made.
    void deleteWaitsForTheCreation()
    {
        const QString name = QStringLiteral("doomed");
        QDBusPendingCall created = asyncBottles(QStringLiteral("createBottles"), {name, QString()});
        QDBusPendingCall deleted = asyncBottles(QStringLiteral("delete"), {name});
        const QString creation = replyText(created);
        QVERIFY2(QJsonDocument::fromJson(creation.toUtf8()).object().value(QStringLiteral("ok")).toBool(), qPrintable(creation));
        const QString deletion = replyText(deleted);
        QVERIFY2(QJsonDocument::fromJson(deletion.toUtf8()).object().value(QStringLiteral("ok")).toBool(), qPrintable(deletion));
        QCOMPARE(m_signals->waitFor(QStringLiteral("bottles_deleted"), {name}), QString());
        QVERIFY(!array(bottles(QStringLiteral("list"))).contains(name));
        QVERIFY(!QFileInfo::exists(bottlesDir() + QLatin1Char('/') + name));
    }

    // A new bottle gets a registry file of its own, even where the prefix template holds
    // a link: the file the link names is left as it was.
    void templateRegistryLinkIsReplaced()
    {
        // The first bottle of the runner makes the template.
        QVERIFY(object(bottles(QStringLiteral("createBottles"), {QStringLiteral("first"), QString()})).value(QStringLiteral("ok")).toBool());
        QVERIFY(QFileInfo(templateDir() + QStringLiteral("/system.reg")).isFile());
        const QString outside = QDir::homePath() + QStringLiteral("/outside-system.reg");
        QVERIFY(QFile::copy(templateDir() + QStringLiteral("/system.reg"), outside));
        const QByteArray before = readAll(outside);
        QVERIFY(!machineGuid(before).isEmpty());
        QVERIFY(QFile::remove(templateDir() + QStringLiteral("/system.reg")));
        QVERIFY(QFile::link(outside, templateDir() + QStringLiteral("/system.reg")));

        const QString name = QStringLiteral("fresh");
        const QJsonObject result = object(bottles(QStringLiteral("createBottles"), {name, QString()}));
        QVERIFY2(result.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(result).toJson()));
        QCOMPARE(readAll(outside), before);
        const QFileInfo registry(bottlesDir() + QLatin1Char('/') + name + QStringLiteral("/system.reg"));
        QVERIFY(!registry.isSymLink());
        QVERIFY(registry.isFile());
        const QString guid = machineGuid(readAll(registry.filePath()));
        QVERIFY(!guid.isEmpty());
        QVERIFY(guid != machineGuid(before));
    }

    void cleanupTestCase()
    {
        for (const QString &name : {QStringLiteral("first"), QStringLiteral("fresh")})
            KwbTest::run(QStringLiteral("wineserver"), {QStringLiteral("-k")}, 30000,
                         {QStringLiteral("WINEPREFIX=") + bottlesDir() + QLatin1Char('/') + name});
    }
};

QTEST_GUILESS_MAIN(TestDaemonHostilePrefix)
#include "tst_daemonhostileprefix.moc"
