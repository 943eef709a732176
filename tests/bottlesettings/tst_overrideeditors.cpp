// The cell editors of the DLL override and font replacement tables, driven from the
// keyboard as a user drives them: Enter and Tab commit what was typed (a click elsewhere is
// not needed), also while the completer's list of names is open over the table.
#include "fakebackend.h"

#include <bottlechangesender.h>
#include <overridelistviews.h>
#include <overridemodels.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QtTest>

#include <memory>

class TestOverrideEditors : public QObject
{
    Q_OBJECT

    // The editor the view opened on the index, once it has the focus.
    static QComboBox *openEditor(QAbstractItemView *view, const QModelIndex &index)
    {
        view->setCurrentIndex(index);
        view->edit(index);
        QComboBox *combo = nullptr;
        if (!QTest::qWaitFor([&] {
                combo = qobject_cast<QComboBox *>(view->indexWidget(index));
                return combo && QApplication::focusWidget() == combo;
            }))
            return nullptr;
        return combo;
    }

    // Keys as the keyboard gives them: to the open popup (a completer's list) while there
    // is one, else to the widget with the focus.
    static QWidget *keyTarget()
    {
        QWidget *popup = QApplication::activePopupWidget();
        if (popup)
            return popup->focusWidget() ? popup->focusWidget() : popup;
        return QApplication::focusWidget();
    }
    static void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClicks(keyTarget(), QString(c));
    }

    // The backend takes every change, so the tables keep what was committed.
    FakeBackend m_backend;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_backend.start());
        for (const char *member : {"updateDllOverride", "addFontReplacements", "removeFontReplacement"})
            m_backend.setReply("Bottles", member, {});
    }

    void typedNameCommitted_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("method");
        for (const auto &key : {qMakePair(QStringLiteral("Enter"), int(Qt::Key_Return)),
                                qMakePair(QStringLiteral("keypad Enter"), int(Qt::Key_Enter)),
                                qMakePair(QStringLiteral("Tab"), int(Qt::Key_Tab))}) {
            // The typed names are in the completer's list: it is open when the key comes.
            QTest::newRow(qPrintable("dll name, " + key.first))
                << "dll" << "d3d9" << key.second << "updateDllOverride";
            QTest::newRow(qPrintable("windows font, " + key.first))
                << "font" << "Tahoma" << key.second << "addFontReplacements";
        }
        // A name the list does not hold (the list closes as typing goes on).
        QTest::newRow("dll name not listed, Enter") << "dll" << "kwbown" << int(Qt::Key_Return) << "updateDllOverride";
    }
    void typedNameCommitted()
    {
        QFETCH(QString, table);
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(QString, method);
        std::unique_ptr<OverrideListView> view;
        BottleChangeSender *sender = nullptr;
        QModelIndex cell;
        if (table == QLatin1String("dll")) {
            auto *dlls = new DllOverrideListView;
            view.reset(dlls);
            sender = dlls->overrides()->sender();
            cell = dlls->overrides()->addNewOverride();
        } else {
            auto *fonts = new FontReplacementListView;
            view.reset(fonts);
            sender = fonts->replacements()->sender();
            fonts->addNewReplacements(QString(), QStringLiteral("WenQuanYi Micro Hei"));
            cell = fonts->replacements()->index(0, 0);
        }
        view->resize(600, 300);
        view->show();
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        QSignalSpy sent(sender, &BottleChangeSender::sent);
        QComboBox *editor = openEditor(view.get(), cell);
        QVERIFY(editor);
        type(typed);
        if (typed != QLatin1String("kwbown"))
            QVERIFY(QApplication::activePopupWidget());
        QTest::keyClick(keyTarget(), Qt::Key(key));
        // Committed: sent to the backend, kept by the table, and the editor closed.
        QTRY_VERIFY(!sent.isEmpty());
        QCOMPARE(sent.first().at(0).toString(), method);
        QCOMPARE(sent.first().at(1).toList().value(0).toString(), typed);
        QCOMPARE(cell.data().toString(), typed);
        QTRY_VERIFY(!view->indexWidget(cell));
        QVERIFY(!QApplication::activePopupWidget());
    }

    // A load method picked from the editor's list is committed at once.
    void pickedModeCommitted()
    {
        DllOverrideListView view;
        view.resize(600, 300);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        DllOverrideModel *model = view.overrides();
        model->appendOverride(QStringLiteral("d3d9"), QStringLiteral("n,b"));
        QSignalSpy sent(model->sender(), &BottleChangeSender::sent);
        const QModelIndex mode = model->index(0, 1);
        QComboBox *editor = openEditor(&view, mode);
        QVERIFY(editor);
        const QString wanted = OverrideRules::overrideModeLabels().at(4);
        editor->showPopup();
        QTRY_VERIFY(QApplication::activePopupWidget());
        editor->view()->setCurrentIndex(editor->model()->index(4, 0));
        QTest::keyClick(keyTarget(), Qt::Key_Return);
        QTRY_VERIFY(!view.indexWidget(mode));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().at(1).toList().value(0).toString(), QStringLiteral("d3d9"));
        QCOMPARE(sent.first().at(1).toList().value(1).toString(),
                 OverrideRules::overrideModeValue(OverrideRules::overrideModeLabels().indexOf(wanted)));
    }
};

QTEST_MAIN(TestOverrideEditors)
#include "tst_overrideeditors.moc"
