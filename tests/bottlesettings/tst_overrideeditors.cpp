// The cell editors of the DLL override and font replacement tables, driven from the
// keyboard as a user drives them: Enter and Tab commit what was typed (a click elsewhere is
// not needed), also while the completer's list of names is open over the table.
#include "fakebackend.h"

#include <bottlechangesender.h>
#include <overridelistviews.h>
#include <overridemodels.h>

#include <widget/dmessagemanager.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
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

    // The two searches of the bottle's programs say what they found and changed, that they
    // found nothing, or why they could not search.
    void searchesSayWhatTheyFound_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("reply"); // "error" for an error reply
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("rows");
        QTest::newRow("dlls found") << "getExternalProgramsDllList" << R"(["D3DX9_43", "xinput1_3"])"
                                    << "Set to \"Native then Builtin\": D3DX9_43, xinput1_3" << 2;
        QTest::newRow("no dlls") << "getExternalProgramsDllList" << "[]"
                                 << "The bottle's programs bring no DLLs of their own: nothing was changed." << 0;
        QTest::newRow("dlls, backend failed") << "getExternalProgramsDllList" << "error"
                                              << "The bottle's programs could not be searched: scripted failure" << 0;
        QTest::newRow("updaters found") << "getExternalProgramsUpdateExes" << R"(["updater.exe"])"
                                        << "Updaters disabled: updater.exe" << 1;
        QTest::newRow("no updaters") << "getExternalProgramsUpdateExes" << "[]"
                                     << "No updater was found among the bottle's programs: nothing was changed." << 0;
    }
    void searchesSayWhatTheyFound()
    {
        QFETCH(QString, method);
        QFETCH(QString, reply);
        QFETCH(QString, message);
        QFETCH(int, rows);
        if (reply == QLatin1String("error"))
            m_backend.setError("Bottles", method);
        else
            m_backend.setReply("Bottles", method, {reply});
        DllOverrideListView view;
        view.overrides()->bottleName = QStringLiteral("b1");
        view.resize(600, 300);
        view.show();
        if (method == QLatin1String("getExternalProgramsDllList"))
            view.scanAppDlls();
        else
            view.disableAppUpdaters();
        QCOMPARE(view.overrides()->rowCount(), rows);
        const auto shown = view.findChildren<Lyr::Widget::DFloatingMessage *>();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first()->message(), message);
    }

    // A Windows font name that no installed font can draw is shown by the family's English
    // name or by code points; the table and the editor show that text, and what is stored
    // is the name itself.
    void unreadableFontNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hanDrawable");
        QTest::addColumn<QString>("shown");
        QTest::newRow("latin") << "Tahoma Bold" << false << "Tahoma Bold";
        QTest::newRow("local name") << "微软雅黑" << false << "Microsoft YaHei (Chinese name)";
        QTest::newRow("local name with style") << "微软雅黑 Bold" << false << "Microsoft YaHei Bold (Chinese name)";
        QTest::newRow("longest local name") << "新宋体" << false << "NSimSun (Chinese name)";
        QTest::newRow("Japanese") << "ＭＳ Ｐゴシック" << false << "MS PGothic (Japanese name)";
        QTest::newRow("unknown name") << "字体 X" << false << "U+5B57 U+4F53 X";
        QTest::newRow("drawable") << "微软雅黑" << true << "微软雅黑";
    }
    void unreadableFontNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, hanDrawable);
        QFETCH(QString, shown);
        const auto drawable = [hanDrawable](uint c) { return hanDrawable || c < 0x3000; };
        QCOMPARE(OverrideRules::readableFontName(name, drawable), shown);
    }

    // With the fonts of this machine: the default replacements and the editor's list show
    // the Windows names readably, and an entry picked from the list is stored by its name.
    void fontNamesShownReadably()
    {
        const QString local = QStringLiteral("微软雅黑");
        const bool drawable = QFontMetrics(QGuiApplication::font()).inFontUcs4(local.toUcs4().first());
        const QString expected = drawable ? local : QStringLiteral("Microsoft YaHei (Chinese name)");
        QCOMPARE(OverrideRules::readableFontName(local), expected);

        FontReplacementListView view;
        view.resize(600, 300);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        FontReplacementModel *model = view.replacements();
        model->addNewReplacements(QString(), QStringLiteral("WenQuanYi Micro Hei"));
        const QModelIndex cell = model->index(0, 0);
        QSignalSpy sent(model->sender(), &BottleChangeSender::sent);
        QComboBox *editor = openEditor(&view, cell);
        QVERIFY(editor);
        QCOMPARE(editor->itemText(0), expected);
        QCOMPARE(editor->itemData(0).toString(), local);
        editor->setCurrentIndex(0);
        QTest::keyClick(keyTarget(), Qt::Key_Return);
        QTRY_VERIFY(!sent.isEmpty());
        QCOMPARE(sent.first().at(1).toList().value(0).toString(), local);
        QCOMPARE(cell.data().toString(), local);
        QTRY_VERIFY(!view.indexWidget(cell));
        // The table draws the cell by its readable text.
        struct CellText : FontReplacementItemDelegate {
            using FontReplacementItemDelegate::initStyleOption;
        } delegate;
        QStyleOptionViewItem option;
        delegate.initStyleOption(&option, cell);
        QCOMPARE(option.text, expected);
    }
};

QTEST_MAIN(TestOverrideEditors)
#include "tst_overrideeditors.moc"
