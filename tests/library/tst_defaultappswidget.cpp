// The empty library view: its placement on resize, its buttons' roads (the page's file
// dialog, the help manual on the fake desktop services).
#include "applocalview.h"
#include "defaultappswidget.h"

#include "fakedesktopservices.h"

#include <widgets/searchwidgets.h>
#include <widgets/tipswidgets.h>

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
