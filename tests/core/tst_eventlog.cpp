#include <core/eventlogwriter.h>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Collects the messages logged while it lives.
struct MessageCapture
{
    static QStringList messages;
    QtMessageHandler previous;
    MessageCapture()
    {
        messages.clear();
        previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { messages << text; });
    }
    ~MessageCapture() { qInstallMessageHandler(previous); }
};
QStringList MessageCapture::messages;

} // namespace

class TstEventLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void writesTheExactEnvelopeOnce();
    void sizeLimit_data();
    void sizeLimit();
    void debugBuildOnlyLogs();
    void missingLibrarySendsNothing();

private:
    QStringList recorded() const;
    QTemporaryDir m_dir;
    QString m_record;
};

QStringList TstEventLog::recorded() const
{
    QFile file(m_record);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TstEventLog::initTestCase()
{
    m_record = m_dir.filePath(QStringLiteral("events.txt"));
    qputenv("KWB_EVENTLOG_RECORD", m_record.toLocal8Bit());
}

void TstEventLog::writesTheExactEnvelopeOnce()
{
    QFile::remove(m_record);
    EventLogWriter writer(QStringLiteral("libkavlin-event-log.so"), true);
    QVERIFY(writer.isLoaded());
    QVERIFY(writer.canWrite());
    const QJsonObject event = QJsonDocument::fromJson(R"({"tid": 1001400001, "action": "run_exe",
        "version": "3.5.0.4", "machine": {"arch": "x86_64", "os": "Debian 12"},
        "time": "2024-05-01 10:00:00", "successed": true, "boottime": 1.5})")
                                  .object();
    writer.writeEvent(event);
    writer.writeEvent(QJsonObject { { "tid", 1001400000 } });
    QCOMPARE(recorded(),
        QStringList({ "Initialize kavlin-wine-builder true",
            R"(WriteEventLog {"action":"run_exe","boottime":1.5,"machine":{"arch":"x86_64","os":"Debian 12"},)"
            R"("successed":true,"tid":1001400001,"time":"2024-05-01 10:00:00","version":"3.5.0.4"})",
            R"(WriteEventLog {"tid":1001400000})" }));
}

void TstEventLog::sizeLimit_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("warned");
    QTest::newRow("exactly 50 KiB") << 51200 << false;
    QTest::newRow("one byte more") << 51201 << true;
}

void TstEventLog::sizeLimit()
{
    QFETCH(int, bytes);
    QFETCH(bool, warned);
    QFile::remove(m_record);
    EventLogWriter writer(QStringLiteral("libkavlin-event-log.so"), true);
    const int frame = int(QByteArray(R"({"x":""})").size());
    const QJsonObject event { { "x", QString(bytes - frame, QLatin1Char('a')) } };
    QCOMPARE(QJsonDocument(event).toJson(QJsonDocument::Compact).size(), bytes);
    {
        MessageCapture capture;
        writer.writeEvent(event);
        QCOMPARE(MessageCapture::messages.contains(QStringLiteral("logs is to big")), warned);
    }
    // Too big or not, the event is written.
    QCOMPARE(recorded().size(), 2);
    QVERIFY(recorded().last().endsWith(QStringLiteral("aaa\"}")));
}

void TstEventLog::debugBuildOnlyLogs()
{
    QFile::remove(m_record);
    EventLogWriter writer(QStringLiteral("libkavlin-event-log.so"), false);
    // Nothing reaches the library: callers build no costly event for it.
    QVERIFY(writer.isLoaded());
    QVERIFY(!writer.canWrite());
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^logs to up: "));
    writer.writeEvent(QJsonObject { { "tid", 1 } });
    QCOMPARE(recorded(), QStringList({ "Initialize kavlin-wine-builder true" }));
}

void TstEventLog::missingLibrarySendsNothing()
{
    EventLogWriter writer(QStringLiteral("libkavlin-no-such-library.so"), true);
    QVERIFY(!writer.isLoaded());
    QVERIFY(!writer.canWrite());
    MessageCapture capture;
    writer.writeEvent(QJsonObject { { "tid", 1 } });
    QCOMPARE(MessageCapture::messages, QStringList());
}

QTEST_GUILESS_MAIN(TstEventLog)
#include "tst_eventlog.moc"
