/*
 * Checks the command strings put behind notification buttons and the calls made to the
 * notification server, the help manual and the file manager. A test that needs a service starts a
 * FakeDesktopServices with just that one, calls the function, then reads back the arguments the
 * fake recorded. The fake must be started before the call. The tests without a fake expect that
 * nobody answers, and check the warning and, where there is one, the return value.
 */
#include "desktopservices.h"

#include "fakedesktopservices.h"
#include "kwbtest.h"

#include <QRegularExpression>

// Qt Test keeps table values in QVariant, so the enum needs a meta type before it can be a column.
Q_DECLARE_METATYPE(NotificationBody)

class tst_DesktopServices : public QObject
{
    Q_OBJECT

private slots:
    void actionCommandLine_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("expected"); // empty: refused
        const QStringList fixup{QStringLiteral("--fixup")};
        QTest::newRow("repair") << fixup << QStringList{"program-12", "5f0e-77", "vcrun2019", "d3dx9"}
                                << "kavlin-wine-builder,--fixup,program-12,5f0e-77,vcrun2019,d3dx9";
        // Commas are the only separators, so a blank or a slash inside a value needs no quoting.
        QTest::newRow("public bottle, blanks kept") << fixup << QStringList{"public/My Office", "u1"}
                                                    << "kavlin-wine-builder,--fixup,public/My Office,u1";
        QTest::newRow("wine update") << QStringList{"--wineupdate"} << QStringList{"kavlin-wine10-stable"}
                                     << "kavlin-wine-builder,--wineupdate,kavlin-wine10-stable";
        // Joined as it is, this would give kavlin-wine-builder,--fixup,evil,--debug,u1: five parts
        // where four were meant, with --debug read as an option.
        QTest::newRow("comma adds an argument") << fixup << QStringList{"evil,--debug", "u1"} << "";
        QTest::newRow("option smuggled as value") << fixup << QStringList{"--service", "u1"} << "";
        QTest::newRow("single dash") << fixup << QStringList{"b", "-x"} << "";
        // An empty value is refused, not skipped, because the values are told apart by their
        // position.
        QTest::newRow("empty value shifts the rest") << fixup << QStringList{"", "u1"} << "";
        QTest::newRow("line feed") << fixup << QStringList{"b\n--update", "u1"} << "";
        QTest::newRow("tab") << fixup << QStringList{"b", "u\t1"} << "";
        // Options pass the same comma check as values.
        QTest::newRow("option with comma") << QStringList{"--fixup,--debug"} << QStringList{"b"} << "";
    }
    void actionCommandLine()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, values);
        QFETCH(QString, expected);
        // The warning is expected for refused rows only: announcing one that does not come would
        // fail the accepted rows.
        if (expected.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^refused notification command")));
        QCOMPARE(::actionCommandLine(QStringLiteral("kavlin-wine-builder"), options, values), expected);
    }

    void refusedActionIsNotAdded()
    {
        DesktopNotification n;
        QCOMPARE(n.summary, QStringLiteral("PELM Vexaria"));
        // An empty command is what actionCommandLine returns on refusal. The button is then left
        // out as a whole: neither its label nor a hint remains.
        QVERIFY(!n.addAction(QStringLiteral("_open"), QStringLiteral("View"), QString()));
        QVERIFY(n.actions.isEmpty());
        QVERIFY(n.hints.isEmpty());
    }

    void notifyCarriesExactArguments()
    {
        FakeDesktopServices desktop;
        QVERIFY(desktop.start(FakeDesktopServices::Notifications));

        DesktopNotification n;
        n.summary = QStringLiteral("Kavlin Versioned");
        n.body = QStringLiteral("Some components are missing");
        const QString command = ::actionCommandLine(QStringLiteral("kavlin-wine-builder"), {QStringLiteral("--fixup")},
                                                    {QStringLiteral("program-7"), QStringLiteral("u-1"),
                                                     QStringLiteral("vcrun2019"), QStringLiteral("d3dx9")});
        // Adds to two places: the key and label go to actions, the command to hints. Both are
        // checked in the recorded call below.
        QVERIFY(n.addAction(QStringLiteral("_open"), QStringLiteral("View"), command));
        QVERIFY(::sendNotification(n));

        // The call blocked until the reply, so it is recorded already.
        const auto calls = desktop.notifications();
        QCOMPARE(calls.size(), 1);
        const auto &call = calls.first();
        QCOMPARE(call.appName, QStringLiteral("kavlin-wine-builder"));
        // Zero asks for a new notification instead of replacing an earlier one. The u suffix is
        // needed because QCOMPARE wants both sides to have the same type.
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.appIcon, QStringLiteral("kavlin-wine-builder"));
        QCOMPARE(call.summary, n.summary);
        QCOMPARE(call.body, n.body);
        // Keys and labels alternate in one flat list. The outer parentheses keep the macro from
        // splitting its arguments at the comma inside the braces.
        QCOMPARE(call.actions, (QStringList{"_open", "View"}));
        QCOMPARE(call.hints.size(), 1);
        QCOMPARE(call.actionCommand(QStringLiteral("_open")),
                 QStringLiteral("kavlin-wine-builder,--fixup,program-7,u-1,vcrun2019,d3dx9"));
        // In milliseconds, so three seconds.
        QCOMPARE(call.expireTimeout, 3000);
    }

    // A body carries names a bottle or the catalogue chose: it reaches a server that reads
    // markup with its markup escaped, one that shows plain text as it is. The server is
    // asked once; the summary is never markup.
    void bodyMarkupIsEscaped_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<NotificationBody>("kind");
        QTest::addColumn<QString>("sent");
        // The ampersand and angle brackets are escaped while the double quotes stay. The reply
        // decides: this list has body-markup and the one below does not.
        QTest::newRow("server reads markup")
            << QStringList{"actions", "body", "body-markup", "body-images"} << NotificationBody::Markup
            << "The program Tom &amp; Jerry &lt;img src=\"file:///etc/passwd\"/&gt; is running abnormally";
        QTest::newRow("server shows plain text")
            << QStringList{"actions", "body"} << NotificationBody::PlainText
            << "The program Tom & Jerry <img src=\"file:///etc/passwd\"/> is running abnormally";
    }
    void bodyMarkupIsEscaped()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(NotificationBody, kind);
        QFETCH(QString, sent);
        FakeDesktopServices desktop;
        // Set before the service starts, so the first question about capabilities already gets
        // this row's answer.
        desktop.setCapabilities(capabilities);
        QVERIFY(desktop.start(FakeDesktopServices::Notifications));
        // Polls until the kind matches, so the answer may arrive a little after the server has
        // started.
        QTRY_COMPARE(::notificationBody(), kind);

        DesktopNotification n;
        n.summary = QStringLiteral("Tom & <b>Jerry</b>");
        n.body = QStringLiteral("The program Tom & Jerry <img src=\"file:///etc/passwd\"/> is running abnormally");
        QVERIFY(::sendNotification(n));
        // Sent twice so that the count below proves the answer is kept: two notifications and the
        // polling above still make one capability call.
        QVERIFY(::sendNotification(n));
        const auto calls = desktop.notifications();
        QCOMPARE(calls.size(), 2);
        for (const auto &call : calls) {
            QCOMPARE(call.body, sent);
            QCOMPARE(call.summary, n.summary);
        }
        QCOMPARE(desktop.capabilityCalls(), 1);
    }

    void notifyErrorIsReported()
    {
        FakeDesktopServices desktop;
        QVERIFY(desktop.start(FakeDesktopServices::Notifications));
        desktop.setNotifyError(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("server full"));
        QTest::ignoreMessage(QtWarningMsg, "Failed to send notification: server full");
        // The fields are filled in the order summary, body, actions, hints.
        QVERIFY(!::sendNotification(DesktopNotification{QStringLiteral("s"), QStringLiteral("b"), {}, {}}));
        // The fake records the call even when it answers with an error, so one entry means the
        // request was sent and not tried again.
        QCOMPARE(desktop.notifications().size(), 1);
    }

    void noNotificationServer()
    {
        // The reason depends on the bus of the machine, so the pattern asks only that some text
        // follows.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to send notification: .+")));
        QVERIFY(!::sendNotification(DesktopNotification{QStringLiteral("s"), QStringLiteral("b"), {}, {}}));
    }

    void helpManualOpensTitle()
    {
        FakeDesktopServices desktop;
        QVERIFY(desktop.start(FakeDesktopServices::Manual));
        QVERIFY(::openHelpManual(QStringLiteral("Common Issues")));
        // Polled, unlike the notification calls: the function may return before the fake has seen
        // the call.
        QTRY_COMPARE(desktop.manualCalls().size(), 1);
        QCOMPARE(desktop.manualCalls().first().appName, QStringLiteral("kavlin-wine-builder"));
        QCOMPARE(desktop.manualCalls().first().title, QStringLiteral("Common Issues"));
    }

    void fileManagerShowsOneItem()
    {
        FakeDesktopServices desktop;
        QVERIFY(desktop.start(FakeDesktopServices::FileManager));
        ::showInFileManager(QStringLiteral("file:///tmp/a b.deb"));
        const auto calls = desktop.shownItems();
        QCOMPARE(calls.size(), 1);
        // The URI is passed on unchanged, with its blank not percent-encoded.
        QCOMPARE(calls.first().uris, QStringList{QStringLiteral("file:///tmp/a b.deb")});
        QCOMPARE(calls.first().startupId, QString());
    }

    void noFileManager()
    {
        // The test uses no return value, so this warning is the one sign of failure it can check.
        // The error number and text vary with the bus and are left open.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^failed, Type: \\d+ MSG: ")));
        ::showInFileManager(QStringLiteral("/tmp"));
    }
};

// No widget is made here, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(tst_DesktopServices)
#include "tst_desktopservices.moc"
