// The empty library view: its placement on resize, its buttons' roads (the page's file
// dialog, the help manual on the fake desktop services).
#include "applocalview.h"
#include "defaultappswidget.h"

#include "fakedesktopservices.h"

#include <widgets/searchwidgets.h>
#include <widgets/tipswidgets.h>

#include <widget/dmessagemanager.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileDialog>
#include <QPushButton>
#include <QtTest>

class TestDefaultAppsWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placement_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("window size") << QSize(760, 640);
        QTest::newRow("small") << QSize(200, 120);
    }

    void placement()
    {
        QFETCH(QSize, size);
        DefaultAppsWidget view(nullptr);
        view.resize(size);
        view.show();
        QCOMPARE(view.tips()->geometry(), QRect(QPoint(0, 0), size));
        QCOMPARE(view.header()->geometry(),
                 QRect(10, 10, size.width() - 20, view.header()->sizeHint().height()));
        QVERIFY(!view.header()->actionButton->isVisible());
        QCOMPARE(view.addButton()->size(), QSize(110, 36));
    }

    // "Quick Start" opens the help manual; without a help manual on the desktop it says so
    // instead of doing nothing.
    void quickStart_data()
    {
        QTest::addColumn<bool>("manual");
        QTest::newRow("help manual present") << true;
        QTest::newRow("no help manual") << false;
    }
    void quickStart()
    {
        QFETCH(bool, manual);
        FakeDesktopServices desktop;
        if (manual)
            QVERIFY(desktop.start(FakeDesktopServices::Manual));
        SearchWidget search;
        AppLocalView page(&search);
        page.resize(760, 640);
        page.show();
        auto *view = page.findChild<DefaultAppsWidget *>();
        QVERIFY(view);
        auto messages = [&page] {
            QStringList texts;
            for (auto *message : page.findChildren<Lyr::Widget::DFloatingMessage *>())
                texts << message->message();
            return texts;
        };
        view->quickStartButton()->click();
        if (!manual) {
            QTRY_COMPARE(messages(), QStringList{"The help manual is not installed on this computer."});
            return;
        }
        QTRY_COMPARE(desktop.manualCalls().size(), 1);
        QCOMPARE(desktop.manualCalls().first().title, QString());
        // One more round trip to the bus: the manual's answer has come in by then.
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));
        QCoreApplication::processEvents();
        QCOMPARE(messages(), QStringList());
    }

    void buttons()
    {
        FakeDesktopServices desktop;
        QVERIFY(desktop.start(FakeDesktopServices::Manual));
        SearchWidget search;
        AppLocalView page(&search);
        auto *view = page.findChild<DefaultAppsWidget *>();
        QVERIFY(view);

        view->quickStartButton()->click();
        QTRY_COMPARE(desktop.manualCalls().size(), 1);
        QCOMPARE(desktop.manualCalls().first().title, QString());

        // "Add App" opens the page's own file dialog.
        QString accessibleName;
        QTimer::singleShot(0, [&] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                accessibleName = dialog->accessibleName();
                dialog->reject();
            }
        });
        view->addButton()->click();
        QCOMPARE(accessibleName, QString("applistview_adddialog"));
    }
};

QTEST_MAIN(TestDefaultAppsWidget)
#include "tst_defaultappswidget.moc"
