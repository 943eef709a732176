#include <core/eventlogwriter.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

namespace {

// Collects the messages logged while it lives.
struct MessageCapture
{
    // Static because the handler is a lambda without captures, the only kind that converts to a
    // function pointer, and so cannot reach an instance. Captures therefore share one list and
    // must not overlap.
    static QStringList messages;
    QtMessageHandler previous;
    MessageCapture()
    {
        messages.clear();
        previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { messages << text; });
    }
    // Puts the earlier handler back on every way out of the scope, including the early return of a
    // failed QCOMPARE.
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
    void machineDescribedOnlyForWrittenEvents_data();
    void machineDescribedOnlyForWrittenEvents();

private:
    QStringList recorded() const;
    QTemporaryDir m_dir;
    QString m_record;
    // Stand-ins of the tools that describe the machine: each waits until the gate file is
    // there, then notes its run in the runs file.
    QString m_tools;
    QString m_gate;
    QString m_runs;
};

// A missing record gives an empty list, the same as an empty one, so a test can compare without
// checking that the library ever wrote.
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
    m_tools = m_dir.filePath(QStringLiteral("tools"));
    m_gate = m_dir.filePath(QStringLiteral("gate"));
    m_runs = m_dir.filePath(QStringLiteral("runs.txt"));
    QVERIFY(QDir().mkpath(m_tools));
    for (const QString &tool : {QStringLiteral("lspci"), QStringLiteral("lscpu"), QStringLiteral("dpkg")}) {
        QFile script(m_tools + QLatin1Char('/') + tool);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The loop gives up after 1000 waits of 0.01 s, about ten seconds, and notes that it found
        // no gate. A call that blocks on the tools thus ends in a failed comparison instead of
        // hanging. The paths are filled in by one arg call, so a percent sign in them is not
        // replaced again.
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "i=0\n"
                                    "while [ ! -e '%1' ]; do\n"
                                    "  i=$((i + 1)); [ $i -gt 1000 ] && { echo '%2 found no gate' >> '%3'; exit 1; }\n"
                                    "  sleep 0.01\n"
                                    "done\n"
                                    "echo %2 >> '%3'\n")
                         .arg(m_gate, tool, m_runs)
                         .toUtf8());
        // Closed before it is run: Linux refuses to execute a file that is still open for writing.
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    qputenv("PATH", QFile::encodeName(m_tools) + ':' + qgetenv("PATH"));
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
    // One Initialize line for two events. QJsonObject sorts its keys, so the members come out in
    // alphabetical order whatever the order of the input.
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
    // The limit belongs to the allowed side: 50 * 1024 = 51200 bytes give no warning.
    QTest::newRow("exactly 50 KiB") << 51200 << false;
    QTest::newRow("one byte more") << 51201 << true;
}

void TstEventLog::sizeLimit()
{
    QFETCH(int, bytes);
    QFETCH(bool, warned);
    QFile::remove(m_record);
    EventLogWriter writer(QStringLiteral("libkavlin-event-log.so"), true);
    // The empty frame takes 8 bytes, so 51200 - 8 = 51192 letters fill the event to the exact
    // size.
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
    // The closing quote and brace show that the large event was not cut.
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
    // The library is initialised even so, and with true: that word is not the writer's own flag.
    QCOMPARE(recorded(), QStringList({ "Initialize kavlin-wine-builder true" }));
}

void TstEventLog::missingLibrarySendsNothing()
{
    EventLogWriter writer(QStringLiteral("libkavlin-no-such-library.so"), true);
    QVERIFY(!writer.isLoaded());
    QVERIFY(!writer.canWrite());
    // Starts after the writer is made, so a message about loading would not count; writeEvent
    // itself must stay silent.
    MessageCapture capture;
    writer.writeEvent(QJsonObject { { "tid", 1 } });
    QCOMPARE(MessageCapture::messages, QStringList());
}

void TstEventLog::machineDescribedOnlyForWrittenEvents_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<bool>("sends");
    QTest::addColumn<bool>("written");
    QTest::newRow("no library") << "libkavlin-no-such-library.so" << true << false;
    QTest::newRow("a build that sends nothing") << "libkavlin-event-log.so" << false << false;
    // Last: the description is kept for the rest of the process.
    QTest::newRow("written") << "libkavlin-event-log.so" << true << true;
}

// The machine's description (lspci, lscpu, dpkg) is made only for an event that is
// written, and never on the thread that hands the event over: the stand-in tools wait for
// a gate that opens only once the calls have returned.
void TstEventLog::machineDescribedOnlyForWrittenEvents()
{
    QFETCH(QString, library);
    QFETCH(bool, sends);
    QFETCH(bool, written);
    // Removing the gate is what makes the tools of this row wait.
    for (const QString &file : {m_record, m_gate, m_runs})
        QFile::remove(file);
    EventLogWriter writer(library, sends);
    writer.prepareMachine();
    writer.writeWithMachine(QJsonObject { { "tid", 7 } });
    QFile gate(m_gate);
    // Opened after both calls have returned. Had either run a tool on this thread, the tool would
    // have given up and left its note in the runs file.
    QVERIFY(gate.open(QIODevice::WriteOnly));
    gate.close();
    // Waits up to two minutes for the background work; it also succeeds at once if none was
    // started.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(120000));

    QFile runs(m_runs);
    const QString ran = runs.open(QIODevice::ReadOnly) ? QString::fromUtf8(runs.readAll()) : QString();
    // Each tool ran once and in this order, though both prepareMachine and writeWithMachine ask
    // for the description.
    QCOMPARE(ran, written ? QStringLiteral("lspci\nlscpu\ndpkg\n") : QString());
    // Drops the Initialize line, which is there even in the row that sends nothing.
    const QStringList events = recorded().filter(QStringLiteral("WriteEventLog "));
    if (!written) {
        QCOMPARE(events, QStringList());
        return;
    }
    QCOMPARE(events.size(), 1);
    const QJsonObject event =
        QJsonDocument::fromJson(events.first().mid(int(strlen("WriteEventLog "))).toUtf8()).object();
    QCOMPARE(event.value("tid").toInt(), 7);
    QVERIFY(event.value("machine").toObject().contains("arch"));
}

QTEST_GUILESS_MAIN(TstEventLog)
#include "tst_eventlog.moc"
