#include "kwbtest.h"

#include <backend/bottlesconfig.h>
#include <appentrybutton.h>
#include <bottlechangesender.h>
#include <bottlesconfigview.h>
#include <componentslistview.h>
#include <componentsmodel.h>
#include <debugginglogsview.h>
#include <backend/bottleactions.h>
#include <componentsswitcherwidget.h>
#include <core/startup.h>
#include <gui/dguiapplicationhelper.h>
#include <machinepaths.h>
#include <overridelistviews.h>
#include <overridemodels.h>
#include <wineparamscfgwidget.h>
#include <winelauncher.h>
#include <widget/dlineedit.h>
#include <widget/dmessagemanager.h>
#include <widget/dsearchedit.h>
#include <widgets/clippedtexttip.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTextBlock>
#include <QtTest>

#include <memory>

using Lyr::Widget::DSearchEdit;

// The settings window on real bottles of the real daemon: one bottle with a Wine prefix of
// its own, whose registry the controls change, and one whose runner is missing, so every
// change fails.
class TestBottlesConfigView : public QObject
{
    Q_OBJECT

    const QString m_bottle = QStringLiteral("settings-bottle");
    const QString m_broken = QStringLiteral("broken-bottle");

    static QString folder(const QString &bottle) { return MachinePaths::bottlesDir() + QLatin1Char('/') + bottle; }

    // With icons, each program has an icon file of its own in the bottle's folder.
    static bool writeBottle(const QString &bottle, const QString &runner, int programs, bool icons = false)
    {
        QJsonObject entries;
        QDir().mkpath(folder(bottle) + QStringLiteral("/icons"));
        for (int i = 0; i < programs; ++i) {
            const QString id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
            QString icon;
            if (icons) {
                icon = folder(bottle) + QStringLiteral("/icons/%1.png").arg(i);
                QImage image(128, 128, QImage::Format_ARGB32);
                image.fill(QColor::fromHsv(i * 11 % 360, 200, 220));
                if (!image.save(icon))
                    return false;
            }
            entries.insert(id, QJsonObject{{"id", id}, {"name", QStringLiteral("App %1").arg(i)},
                                           {"path", QStringLiteral("C:\\windows\\notepad.exe")}, {"icon", icon},
                                           {"arguments", QString()}, {"envs", QJsonObject{{"A", "1"}}}});
        }
        const QJsonObject config{{"Name", bottle},
                                 {"Runner", runner},
                                 {"Windows", "win10"},
                                 {"Parameters", QJsonObject{{"renderer", "gdi"}, {"custom_dpi", 96}}},
                                 {"External_Programs", entries}};
        if (!QDir().mkpath(folder(bottle) + QStringLiteral("/logs")))
            return false;
        QFile file(folder(bottle) + QStringLiteral("/bottle.yml"));
        return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(config).toJson()) > 0;
    }

    QString regValue(const QString &key, const QString &name)
    {
        const KwbTest::RunResult r = KwbTest::run(KwbTest::wine(), {"reg", "query", key, "/v", name}, 120000,
                                                  KwbTest::wineEnv() << "WINEPREFIX=" + folder(m_bottle));
        return QString::fromLocal8Bit(r.out);
    }

    BottlesConfigView *openLoaded(const QString &bottle)
    {
        BottlesConfigView *view = BottlesConfigView::openForBottle(bottle, nullptr, false);
        QSignalSpy loaded(view, &BottlesConfigView::bottlesLoaded);
        view->loadBottle(bottle);
        view->show();
        if (!loaded.wait(60000))
            return nullptr;
        return view;
    }

    static bool selectProgram(BottlesConfigView *view, const QString &id)
    {
        for (int i = 0; i < view->programCount(); ++i) {
            if (view->launchParams(i)->programId == id)
                view->changeSelectedIndex(i);
        }
        return view->launchParams(view->selectedEntryIndex())->programId == id;
    }

    // A Wine process of a run: its first argument is a Windows program (the program
    // itself, or start.exe with the program's path). The checks of the executable that
    // follow a run (file, diec, the PE script) name it too, but are no Wine processes and
    // may still be at work after Stop.
    static bool wineProcessOf(const QByteArray &exe)
    {
        for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
            QFile file("/proc/" + pid + "/cmdline");
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray cmdline = file.readAll();
            const QByteArray program = cmdline.left(cmdline.indexOf('\0')).toLower();
            if (program.endsWith(".exe") && cmdline.contains(exe))
                return true;
        }
        return false;
    }

    // Starts the view's debugging run and gives the launcher it started (a debugging run's
    // launcher goes once the run has ended).
    static QPointer<WineLauncher> startDebugRun(BottlesConfigView *view, bool inTerminal)
    {
        const QList<WineLauncher *> before = view->findChildren<WineLauncher *>();
        view->startDebugRun(inTerminal);
        for (WineLauncher *launcher : view->findChildren<WineLauncher *>()) {
            if (!before.contains(launcher))
                return launcher;
        }
        return nullptr;
    }
    // What ended a run before a wait for it could succeed: its launcher did not start, or
    // (with `ended`) it has ended; empty while neither happened.
    static QString launcherFailure(const QPointer<WineLauncher> &launcher, bool ended = false)
    {
        if (!launcher)
            return QString();
        if (launcher->error() == QProcess::FailedToStart)
            return QStringLiteral("the launcher did not start: ") + launcher->errorString();
        if (ended && launcher->state() == QProcess::NotRunning)
            return QStringLiteral("the launcher ended (exit code %1)").arg(launcher->exitCode());
        return QString();
    }
    // A debugging run that ended (or never started) while its program should be running.
    static QString debugRunEnded(BottlesConfigView *view, const QPointer<WineLauncher> &launcher)
    {
        const QString failure = launcherFailure(launcher);
        if (!failure.isEmpty() || view->isDebugRunning())
            return failure;
        return QStringLiteral("the debugging run ended, its log: ") + view->debuggingLogs()->logEdit->toPlainText().right(2000);
    }

    void closeView(BottlesConfigView *view)
    {
        QPointer<BottlesConfigView> guard(view);
        view->close();
        QTRY_VERIFY(guard.isNull());
    }

private Q_SLOTS:
    void initTestCase()
    {
        KWB_REQUIRE_WINE();
        QVERIFY(writeBottle(m_bottle, "kavlin-wine10-stable", 2));
        QVERIFY(writeBottle(m_broken, "kavlin-missing-runner", 1));
        QVERIFY(KwbTest::makePrivatePrefix(folder(m_bottle)));
    }

    void cleanupTestCase() { KwbTest::endPrefix(folder(m_bottle)); }

    void openAndLoad()
    {
        BottlesConfigView *view = openLoaded(m_bottle);
        QVERIFY(view);
        QCOMPARE(BottlesConfigView::openForBottle(m_bottle, nullptr, true), view);
        QCOMPARE(view->programCount(), 2);
        QCOMPARE(view->selectedEntryIndex(), 0);
        QCOMPARE(view->launchParams(0)->envs, QStringLiteral("A=\"1\""));
        QCOMPARE(view->switcher(ComponentsSwitcherWidget::Dxvk)->currentText(), QStringLiteral("Disabled"));
        // Beside the runner's name, the version of the Wine it is (Debian's, here).
        QLabel *wineVersion = nullptr;
        for (QLabel *label : view->findChildren<QLabel *>()) {
            if (label->accessibleName() == QLatin1String("wine_version_label"))
                wineVersion = label;
        }
        QVERIFY(wineVersion);
        QTRY_VERIFY2_WITH_TIMEOUT(wineVersion->text().startsWith(QLatin1String("Wine ")), qPrintable(wineVersion->text()), 60000);
        // The programs have no pictures of their own: their tiles show the default one.
        for (AppEntryButton *tile : view->findChildren<AppEntryButton *>()) {
            if (!tile->hasIconWidget)
                QVERIFY2(!tile->iconPixmap().isNull(), qPrintable(tile->text()));
        }
        BottlesConfigView::closeForBottle(m_bottle);
        QTRY_VERIFY(!BottlesConfigView::findOpened(m_bottle));
    }

    // A bottle with more programs than the row shows: every tile gets its program's icon
    // once it is decoded off the GUI thread.
    void manyProgramsGetTheirIcons()
    {
        const QString bottle = QStringLiteral("many-programs");
        QVERIFY(writeBottle(bottle, "kavlin-wine10-stable", 30, true));
        BottlesConfigView *view = openLoaded(bottle);
        QVERIFY(view);
        QCOMPARE(view->programCount(), 30);
        // The tiles in the order they were made, the programs' order.
        QList<AppEntryButton *> tiles;
        for (AppEntryButton *tile : view->findChildren<AppEntryButton *>()) {
            if (!tile->hasIconWidget)
                tiles << tile;
        }
        QCOMPARE(tiles.size(), 30);
        // A tile shows the default picture until its own is decoded off the GUI thread.
        auto hueOf = [](AppEntryButton *tile) {
            const QImage icon = tile->iconPixmap().toImage();
            return icon.pixelColor(icon.width() / 2, icon.height() / 2).hue();
        };
        for (int i = 0; i < tiles.size(); ++i) {
            const int hue = view->launchParams(i)->programId.right(2).toInt() * 11 % 360;
            QTRY_VERIFY(qAbs(hueOf(tiles.at(i)) - hue) <= 2);
        }
        closeView(view);
    }

    // Each control sends exactly one call, and the bottle's prefix changes.
    void controls_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("method");
        QTest::newRow("renderer") << "d3drenderer_combobox" << "opengl" << "setD3dRenderer";
        QTest::newRow("windows version") << "window_version_combobox" << "Windows 7" << "setWindowsVersion";
        QTest::newRow("dpi") << "dpi_spinbox" << "156" << "setDPI";
        QTest::newRow("cpu rendering") << "software_render_switch_btn" << "" << "setCpuRendering";
        QTest::newRow("memory switch") << "mem_optimized_switch_btn" << "" << "setMemOptimized";
    }
    void controls()
    {
        QFETCH(QString, control);
        QFETCH(QString, value);
        QFETCH(QString, method);
        BottlesConfigView *view = openLoaded(m_bottle);
        QVERIFY(view);
        QSignalSpy sent(view->changeSender(), &BottleChangeSender::sent);
        QSignalSpy finished(view->changeSender(), &BottleChangeSender::finished);
        QWidget *widget = nullptr;
        for (QWidget *w : view->findChildren<QWidget *>()) {
            if (w->accessibleName() == control)
                widget = w;
        }
        QVERIFY(widget);
        if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            combo->setCurrentText(value);
        } else if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
            spin->setValue(126); // a burst: only the last value is sent
            spin->setValue(value.toInt());
        } else {
            qobject_cast<QAbstractButton *>(widget)->click();
        }
        QVERIFY(finished.wait(120000));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().at(0).toString(), method);
        QVERIFY(finished.first().at(1).toBool());
        const QJsonObject config = BottlesConfig::instance()->get(m_bottle);
        const QJsonObject parameters = config.value("Parameters").toObject();
        if (method == QLatin1String("setD3dRenderer")) {
            QVERIFY(regValue("HKCU\\Software\\Wine\\Direct3D", "renderer").contains("gl"));
        } else if (method == QLatin1String("setWindowsVersion")) {
            const KwbTest::RunResult r = KwbTest::run(KwbTest::wine(), {"cmd", "/c", "ver"}, 120000,
                                                      KwbTest::wineEnv() << "WINEPREFIX=" + folder(m_bottle));
            QVERIFY2(r.out.contains("6.1"), r.out.constData());
        } else if (method == QLatin1String("setDPI")) {
            QVERIFY(regValue("HKCU\\Control Panel\\Desktop", "LogPixels").contains("0x9c"));
            QCOMPARE(parameters.value("custom_dpi").toInt(), 156);
        } else if (method == QLatin1String("setCpuRendering")) {
            QCOMPARE(parameters.value("cpu_rendering").toBool(), true);
        } else {
            QCOMPARE(parameters.value("mem_optimized").toBool(true), false);
        }
        closeView(view);
    }

    // A DPI still in its timer is sent when the window closes.
    void dpiSentOnClose()
    {
        BottlesConfigView *view = openLoaded(m_bottle);
        QVERIFY(view);
        QSignalSpy sent(view->changeSender(), &BottleChangeSender::sent);
        view->findChild<QSpinBox *>()->setValue(192);
        view->close();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().at(1).toList().value(0).toInt(), 192);
        QTRY_COMPARE(BottlesConfig::instance()->get(m_bottle).value("Parameters").toObject().value("custom_dpi").toInt(),
                     192);
    }

    // A change the backend refuses is shown and the control returns to the bottle's value.
    void failedChange()
    {
        BottlesConfigView *view = openLoaded(m_broken);
        QVERIFY(view);
        QSignalSpy failed(view->changeSender(), &BottleChangeSender::failed);
        QComboBox *renderer = nullptr;
        for (QComboBox *combo : view->findChildren<QComboBox *>()) {
            if (combo->accessibleName() == QLatin1String("d3drenderer_combobox"))
                renderer = combo;
        }
        QVERIFY(renderer);
        QCOMPARE(renderer->currentText(), QStringLiteral("gdi"));
        renderer->setCurrentText("vulkan");
        QVERIFY(failed.wait(60000));
        QCOMPARE(renderer->currentText(), QStringLiteral("gdi"));
        QLabel *error = nullptr;
        for (QLabel *label : view->findChildren<QLabel *>()) {
            if (label->accessibleName() == QLatin1String("basic_config_error_label"))
                error = label;
        }
        QVERIFY(error && !error->isHidden());
        closeView(view);
    }

    // One picture of the window per theme, kept in the build tree.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("KWB_BUILD_DIR") + QStringLiteral("/artifacts");
        QVERIFY(QDir().mkpath(dir));
        for (auto theme : {Lyr::Gui::DGuiApplicationHelper::LightType, Lyr::Gui::DGuiApplicationHelper::DarkType}) {
            Lyr::Gui::DGuiApplicationHelper::instance()->setThemeType(theme);
            QApplication::setPalette(Lyr::Gui::DGuiApplicationHelper::standardPalette(theme));
            BottlesConfigView *view = openLoaded(m_bottle);
            QVERIFY(view);
            const QString name = theme == Lyr::Gui::DGuiApplicationHelper::LightType ? "light" : "dark";
            QCoreApplication::processEvents(); // tiles added to a shown row appear on the next turn
            QVERIFY(view->grab().save(dir + QStringLiteral("/bottlesettings-%1.png").arg(name)));
            closeView(view);
        }
    }

    void deleteProgram()
    {
        BottlesConfigView *view = openLoaded(m_bottle);
        QVERIFY(view);
        QCOMPARE(view->programCount(), 2);
        view->changeSelectedIndex(1);
        view->onDeleteActionTriggered();
        QCOMPARE(view->programCount(), 1);
        QCOMPARE(view->selectedEntryIndex(), 0);
        QCOMPARE(BottlesConfig::instance()->get(m_bottle).value("External_Programs").toObject().size(), 1);
        closeView(view);
    }

    // A removal the daemon refuses (here the program went behind the window's back) keeps
    // the program's tile and says why over the window.
    void refusedDeletionIsShown()
    {
        BottlesConfigView *view = openLoaded(m_bottle);
        QVERIFY(view);
        QCOMPARE(view->programCount(), 1);
        const QJsonObject programs = BottlesConfig::instance()->get(m_bottle).value("External_Programs").toObject();
        const QJsonObject program = programs.begin().value().toObject();
        QCOMPARE(BottlesConfig::instance()->removeExternalProgram(m_bottle, program.value("id").toString()), QString());
        view->changeSelectedIndex(0);
        view->onDeleteActionTriggered();
        QCOMPARE(view->programCount(), 1);
        QStringList shown;
        for (auto *floating : view->findChildren<Lyr::Widget::DFloatingMessage *>())
            shown << floating->message();
        QCOMPARE(shown, QStringList{"Changing the setting failed (removeExternalProgram): no such program"});
        closeView(view);
        // The program back, for what follows.
        const QDBusMessage restored = BottlesConfig::instance()->call(
            QDBus::Block, QStringLiteral("updateExternalProgram"), m_bottle,
            QString::fromUtf8(QJsonDocument(program).toJson(QJsonDocument::Compact)));
        QCOMPARE(restored.type(), QDBusMessage::ReplyMessage);
    }

    // An edit sequence of the DLL override table reaches the daemon exactly and the prefix's
    // registry: an empty or core name is never sent, names are one in any letter case, a
    // rename removes the old name first.
    void dllOverrideEdits()
    {
        BottlesConfigView *view = openLoaded(m_bottle);
        QVERIFY(view);
        DllOverrideModel *model = view->dllOverrideList()->overrides();
        QSignalSpy sent(model->sender(), &BottleChangeSender::sent);
        QSignalSpy finished(model->sender(), &BottleChangeSender::finished);
        QModelIndex name = model->addNewOverride();
        model->setEditingName(QString());
        model->setData(name, "ntdll");
        QVERIFY(model->isRowInvalid(0));
        model->setData(model->index(0, 0), "d3d9");
        QVERIFY(!model->isRowInvalid(0));
        name = model->addNewOverride();
        model->setEditingName(QString());
        model->setData(name, "D3D9");
        QVERIFY(model->isRowInvalid(0));
        model->deleteRows({0});
        QCOMPARE(model->rowCount(), 1);
        model->setEditingName("d3d9");
        model->setData(model->index(0, 0), "d3d11");
        model->setData(model->index(0, 1), OverrideRules::overrideModeLabels().at(4));
        const QList<QVariantList> expected{{"d3d9", "n,b", false}, {"d3d9", "", true}, {"d3d11", "n,b", false},
                                           {"d3d11", "", false}};
        QCOMPARE(sent.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(sent.at(i).at(0).toString(), QStringLiteral("updateDllOverride"));
            QCOMPARE(sent.at(i).at(1).toList(), expected.at(i));
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), expected.size(), 120000);
        for (const QList<QVariant> &reply : finished)
            QVERIFY(reply.at(1).toBool());
        QVERIFY(regValue("HKCU\\Software\\Wine\\DllOverrides", "d3d11").contains("d3d11"));
        QVERIFY(!regValue("HKCU\\Software\\Wine\\DllOverrides", "d3d9").contains("d3d9"));
        closeView(view);

        // A new window shows the bottle's overrides and sends nothing while loading.
        view = openLoaded(m_bottle);
        QVERIFY(view);
        model = view->dllOverrideList()->overrides();
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->nameAt(0), QStringLiteral("d3d11"));
        QCOMPARE(model->labelAt(0), OverrideRules::overrideModeLabels().at(4));
        // A loaded name counts as present: the same name in capitals is a duplicate.
        QSignalSpy later(model->sender(), &BottleChangeSender::sent);
        model->setEditingName(QString());
        model->setData(model->addNewOverride(), "D3D11");
        QVERIFY(model->isRowInvalid(0));
        QCOMPARE(later.size(), 0);
        closeView(view);
    }

    // Font replacements: empty names are never sent, a rename removes the old font, and
    // the registry holds the result.
    void fontReplacementEdits()
    {
        BottlesConfigView *view = openLoaded(m_bottle);
        QVERIFY(view);
        FontReplacementModel *model = view->fontReplacementList()->replacements();
        QSignalSpy sent(model->sender(), &BottleChangeSender::sent);
        QSignalSpy finished(model->sender(), &BottleChangeSender::finished);
        model->addNewReplacements();
        model->addNewReplacements(); // the second press finds the empty row
        QCOMPARE(model->rowCount(), 1);
        model->commitCell(model->index(0, 0), "Arial");
        model->commitCell(model->index(0, 1), "WenQuanYi Micro Hei");
        model->commitCell(model->index(0, 0), "Tahoma");
        const QList<QPair<QString, QVariantList>> expected{
            {"addFontReplacements", {"Arial", "WenQuanYi Micro Hei"}},
            {"removeFontReplacement", {"Arial"}},
            {"addFontReplacements", {"Tahoma", "WenQuanYi Micro Hei"}}};
        QCOMPARE(sent.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(sent.at(i).at(0).toString(), expected.at(i).first);
            QCOMPARE(sent.at(i).at(1).toList(), expected.at(i).second);
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), expected.size(), 120000);
        QVERIFY(regValue("HKCU\\Software\\Wine\\Fonts\\Replacements", "Tahoma").contains("WenQuanYi Micro Hei"));
        QVERIFY(!regValue("HKCU\\Software\\Wine\\Fonts\\Replacements", "Arial").contains("WenQuanYi"));
        closeView(view);
    }

    // The "to" editor offers the installed fonts, not the program's own icon font.
    void replacementFontsLeaveOutTheIconFont()
    {
        loadIconFont();
        QVERIFY(ownFontFamilies().contains(QStringLiteral("Kavlin Wine Icons")));
        FontReplacementListView view;
        view.addNewReplacements(QStringLiteral("Arial"), QString());
        const QModelIndex to = view.replacements()->index(0, 1);
        std::unique_ptr<QWidget> editor(view.itemDelegate()->createEditor(view.viewport(), QStyleOptionViewItem(), to));
        auto *combo = qobject_cast<QComboBox *>(editor.get());
        QVERIFY(combo);
        QStringList offered;
        for (int i = 0; i < combo->count(); ++i)
            offered << combo->itemText(i);
        QVERIFY(!offered.isEmpty());
        QVERIFY2(!offered.contains(QStringLiteral("Kavlin Wine Icons")), qPrintable(offered.join(", ")));
    }

    // An edit the backend refuses is not kept in the table, and the window says why.
    void refusedEditsAreNotKept()
    {
        BottlesConfigView *view = openLoaded(m_broken);
        QVERIFY(view);
        FontReplacementModel *fonts = view->fontReplacementList()->replacements();
        QSignalSpy fontFailed(fonts->sender(), &BottleChangeSender::failed);
        fonts->addNewReplacements("Arial", "WenQuanYi Micro Hei", true);
        QCOMPARE(fonts->rowCount(), 1);
        QVERIFY(fontFailed.wait(60000));
        QTRY_COMPARE(fonts->rowCount(), 0);
        DllOverrideModel *dlls = view->dllOverrideList()->overrides();
        QSignalSpy dllFailed(dlls->sender(), &BottleChangeSender::failed);
        dlls->appendOverride("d3d9", "n,b");
        QVERIFY(dllFailed.wait(60000));
        QTRY_COMPARE(dlls->rowCount(), 0);
        QStringList shown;
        for (auto *message : view->window()->findChildren<Lyr::Widget::DFloatingMessage *>())
            shown << message->message();
        QVERIFY2(!shown.filter(QStringLiteral("addFontReplacements")).isEmpty()
                     && !shown.filter(QStringLiteral("updateDllOverride")).isEmpty()
                     && !shown.filter(dllFailed.first().at(1).toString()).isEmpty(),
                 qPrintable(shown.join(QStringLiteral(" | "))));
        closeView(view);
    }

    // The Wine parameters of the selected program are saved with "updateExternalProgram":
    // the environment text is read by its grammar, and closing writes only a change.
    void wineParameters()
    {
        BottlesConfigView *view = openLoaded(m_bottle);
        QVERIFY(view);
        const QString id = view->launchParams(0)->programId;
        QLineEdit *arguments = nullptr;
        QLineEdit *envs = nullptr;
        for (QLineEdit *edit : view->wineParams()->findChildren<QLineEdit *>()) {
            if (edit->accessibleName() == QLatin1String("startup_params_edit"))
                arguments = edit;
            else if (edit->accessibleName() == QLatin1String("environment_edit"))
                envs = edit;
        }
        QVERIFY(arguments && envs);
        QVERIFY(!view->wineParams()->isModified());
        arguments->setText("--fullscreen");
        auto *envsAlert = qobject_cast<Lyr::Widget::DLineEdit *>(envs);
        QVERIFY(envsAlert);
        envs->setText("A=1");
        QVERIFY(!envsAlert->isAlert());
        envs->setText("A=1 MY-VAR=\"x y\" 9BAD=z");
        QVERIFY(envsAlert->isAlert());
        closeView(view);
        const QJsonObject program =
            BottlesConfig::instance()->get(m_bottle).value("External_Programs").toObject().value(id).toObject();
        QCOMPARE(program.value("arguments").toString(), QStringLiteral("--fullscreen"));
        QCOMPARE(program.value("envs").toObject(), QJsonObject({{"A", "1"}, {"MY-VAR", "x y"}}));
    }

    // The components panel on the real daemon: the list comes from the share folder, a
    // click installs through the backend, another bottle's signals change nothing, and an
    // installation that cannot succeed (no component repository here) shows as failed and
    // the tab says why in plain words; the row can be tried again.
    void componentsPanel()
    {
        BottlesConfigView *view = openLoaded(m_bottle);
        QVERIFY(view);
        ComponentsListView *list = view->componentsList();
        ComponentsModel *model = list->components();
        QVERIFY(model->rowCount() > 40);
        // Nothing installed in this bottle: nothing to export.
        QWidget *exportButton = nullptr;
        for (QWidget *w : view->findChildren<QWidget *>()) {
            if (w->accessibleName() == QLatin1String("zel_export_deps_btn"))
                exportButton = w;
        }
        QVERIFY(exportButton && !exportButton->isEnabled());
        model->setComponentInstalled("vbrun6");
        QVERIFY(exportButton->isEnabled());
        model->resetStates();
        QVERIFY(!exportButton->isEnabled());
        list->filter("XINPUT1_3"); // a DLL of the share folder's index, in capitals
        QCOMPARE(list->proxy()->rowCount(), 1);
        QCOMPARE(list->proxy()->index(0, 0).data().toString(), QStringLiteral("gfw"));
        list->filter(QString());

        QSignalSpy done(model, &ComponentsModel::setupDone);
        BottlesConfig::instance()->installDependency(m_broken, "vcredist2019");
        QSignalSpy foreign(BottlesConfig::instance(), &BottlesConfig::dependecyInstalled);
        QVERIFY(foreign.wait(60000));
        QCOMPARE(done.size(), 0);
        QCOMPARE(model->state("vcredist2019"), ComponentsModel::NotInstalled);

        // The search field takes the row's room: its long hint shows whole.
        DSearchEdit *search = nullptr;
        for (QWidget *w : view->findChildren<QWidget *>()) {
            if (w->accessibleName() == QLatin1String("components_search_edit"))
                search = qobject_cast<DSearchEdit *>(w);
        }
        QVERIFY(search);
        auto *pages = qobject_cast<QStackedWidget *>(search->parentWidget()->parentWidget()->parentWidget());
        QVERIFY(pages);
        pages->setCurrentWidget(search->parentWidget()->parentWidget());
        QTRY_VERIFY(search->isVisible());
        QTRY_VERIFY(!isLineEditTextClipped(search->lineEdit()));

        // The daemon here has no component repository: the reason stands from the start, no
        // row offers to install, and a press on a row's button starts nothing.
        QVERIFY(!model->canInstall());
        QLabel *why = nullptr;
        for (QLabel *label : view->findChildren<QLabel *>()) {
            if (label->accessibleName() == QLatin1String("components_no_repository_tips"))
                why = label;
        }
        QVERIFY(why && !why->isHidden());
        QCOMPARE(why->text(), QStringLiteral("Components cannot be installed because no component repository is set up."));
        QSignalSpy started(model, &ComponentsModel::startSetup);
        model->activate("vcredist2019");
        QCOMPARE(started.size(), 0);
        QCOMPARE(model->state("vcredist2019"), ComponentsModel::NotInstalled);
        closeView(view);
    }

    // The log pane keeps the last 1000 blocks; an error line has its band colour and the
    // line after it is plain again; Clear Log brings the empty page back.
    void logPanel()
    {
        DebuggingLogsView logs;
        QCOMPARE(logs.pageStack->currentIndex(), 0);
        logs.appendErrorLine("err: first");
        logs.appendLine("fixme: second");
        QCOMPARE(logs.pageStack->currentIndex(), 1);
        const QTextBlock first = logs.logEdit->document()->firstBlock();
        QCOMPARE(first.blockFormat().background().color().rgb(), QColor(0xF5, 0x50, 0x58).rgb());
        QCOMPARE(first.next().blockFormat().background().style(), Qt::NoBrush);
        for (int i = 0; i < 1200; ++i)
            logs.appendLine(QStringLiteral("line %1").arg(i));
        QCOMPARE(logs.logEdit->document()->blockCount(), 1000);
        QVERIFY(!logs.logEdit->toPlainText().contains("err: first"));
        QVERIFY(logs.logEdit->toPlainText().contains("line 1199"));
        logs.clearLogs();
        QCOMPARE(logs.pageStack->currentIndex(), 0);
        logs.appendLine("again");
        QCOMPARE(logs.pageStack->currentIndex(), 1);
    }

    // A debugging run of a real program whose DLL import fails: its lines arrive coloured,
    // the hints name the missing component and the link opens it in the components tab.
    // Then a window program: Stop ends every Wine process of the run.
    void debuggingRun()
    {
        QTemporaryDir programs;
        const QString failing = programs.filePath("vb6app.exe");
        const QString window = programs.filePath("debugwindow.exe");
        QVERIFY(QFile::copy(KwbTest::winprog("vb6runtime.exe"), failing));
        QVERIFY(QFile::copy(KwbTest::winprog("window.exe"), window));
        const QString failingId = addProgramToBottle(m_bottle, failing, "vb6app");
        const QString windowId = addProgramToBottle(m_bottle, window, "debugwindow");
        QVERIFY(!failingId.isEmpty() && !windowId.isEmpty());

        BottlesConfigView *view = openLoaded(m_bottle);
        QVERIFY(view);
        auto select = [view](const QString &id) { return selectProgram(view, id); };
        QVERIFY(select(failingId));
        // Its own channels, as the Wine parameters panel sets them: the run is quiet enough
        // for the import error to stay among the last 1000 lines.
        view->launchParams(view->selectedEntryIndex())->debugChannels = "err+all,fixme+all,+text";
        QSignalSpy analysed(view, &BottlesConfigView::debugRunAnalysed);
        QPointer<WineLauncher> launcher = startDebugRun(view, false);
        QVERIFY(launcher);
        QVERIFY(view->isDebugRunning());
        KWB_WAIT_UNLESS_FAILED(!analysed.isEmpty(), launcherFailure(launcher), 180000);
        const QString log = view->debuggingLogs()->logEdit->toPlainText();
        QVERIFY2(log.contains("MSVBVM60.DLL", Qt::CaseInsensitive), qPrintable(log.right(2000)));
        bool banded = false;
        for (QTextBlock b = view->debuggingLogs()->logEdit->document()->firstBlock(); b.isValid(); b = b.next())
            banded = banded || (b.text().contains("err:") && b.blockFormat().background().style() != Qt::NoBrush);
        QVERIFY(banded);
        QVERIFY(!log.contains(":trace:"));
        QVERIFY2(view->pendingLogHint().contains("component:vbrun6"), qPrintable(view->pendingLogHint()));
        QVERIFY(view->debuggingLogs()->isHintsVisible());
        view->slotsHandleLogsAnchorClicked(QUrl("component:vbrun6"));
        QCOMPARE(view->componentsList()->proxy()->rowCount(), 1);
        QCOMPARE(view->componentsList()->proxy()->index(0, 0).data().toString(), QStringLiteral("vbrun6"));

        QVERIFY(select(windowId));
        view->debuggingLogs()->clearLogs();
        launcher = startDebugRun(view, false);
        QVERIFY(launcher);
        // Its output arrives while it runs.
        KWB_WAIT_UNLESS_FAILED(!view->debuggingLogs()->logEdit->document()->isEmpty(), launcherFailure(launcher), 120000);
        QVERIFY(view->isDebugRunning());
        auto running = [] { return wineProcessOf("debugwindow.exe"); };
        KWB_WAIT_UNLESS_FAILED(running(), debugRunEnded(view, launcher), 60000);
        view->stopDebugging();
        QTRY_VERIFY_WITH_TIMEOUT(!view->isDebugRunning(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!running(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(analysed.size(), 2, 180000);
        closeView(view);
    }

    // A machine without a terminal program: "Open in terminal" says so, and a console
    // program run "in terminal" runs without one, its output shown in the debugging view.
    void withoutTerminal()
    {
        QTemporaryDir bin;
        for (const char *tool : {"python3", "wineserver", "sh"}) {
            const QString path = QStandardPaths::findExecutable(QLatin1String(tool));
            QVERIFY(!path.isEmpty());
            QVERIFY(QFile::link(path, bin.filePath(QLatin1String(tool))));
        }
        const QByteArray searchPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()));
        const auto restore = qScopeGuard([searchPath] { qputenv("PATH", searchPath); });
        QTemporaryDir programs;
        const QString console = programs.filePath("noterminal.exe");
        QVERIFY(QFile::copy(KwbTest::winprog("console.exe"), console));
        const QString id = addProgramToBottle(m_bottle, console, "noterminal");
        QVERIFY(!id.isEmpty());

        BottlesConfigView *view = openLoaded(m_bottle);
        QVERIFY(view);
        QVERIFY(selectProgram(view, id));
        const QPointer<WineLauncher> launcher = startDebugRun(view, true);
        QVERIFY(launcher);
        auto log = [view] { return view->debuggingLogs()->logEdit->toPlainText(); };
        // The output is shown once the run has ended (put in the pane a turn at a time).
        auto ended = [view, &launcher, &log] {
            const QString failure = launcherFailure(launcher, true);
            return failure.isEmpty() || view->debuggingLogs()->hasPendingOutput() ? QString()
                                                                                 : failure + QStringLiteral(", its log: ") + log();
        };
        KWB_WAIT_UNLESS_FAILED(log().contains("hello from console"), ended(), 180000);
        QVERIFY2(log().contains("No terminal program was found, so noterminal ran without a window"), qPrintable(log()));

        const QString told = QStringLiteral(
            "No terminal program was found. Install one (such as xterm) to open a terminal in this Wine environment.");
        QTest::ignoreMessage(QtWarningMsg, qPrintable(told));
        view->openBottlesDebugTerminal();
        auto shown = [view, &told] {
            for (auto *message : view->findChildren<Lyr::Widget::DFloatingMessage *>()) {
                if (message->message() == told)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 60000);
        closeView(view);
    }

    // Closing the window while a debugging run goes on asks first. Cancel keeps the window
    // and its run; "Stop and Close" ends the run's program with the window, so nothing is
    // left running that no window follows. Escape asks as the close button does.
    void closedDuringDebugRun()
    {
        QTemporaryDir programs;
        const QString window = programs.filePath("closedrun.exe");
        QVERIFY(QFile::copy(KwbTest::winprog("window.exe"), window));
        const QString id = addProgramToBottle(m_bottle, window, "closedrun");
        QVERIFY(!id.isEmpty());

        BottlesConfigView *view = openLoaded(m_bottle);
        QVERIFY(view);
        QVERIFY(selectProgram(view, id));
        const QPointer<WineLauncher> launcher = startDebugRun(view, false);
        QVERIFY(launcher);
        QVERIFY(view->isDebugRunning());
        KWB_WAIT_UNLESS_FAILED(!view->debuggingLogs()->logEdit->document()->isEmpty(), launcherFailure(launcher), 120000);
        KWB_WAIT_UNLESS_FAILED(wineProcessOf("closedrun.exe"), debugRunEnded(view, launcher), 60000);
        auto question = [view]() -> QWidget * {
            for (QWidget *dialog : view->findChildren<QWidget *>()) {
                if (dialog->accessibleName() == QLatin1String("stop_debugging_question") && dialog->isVisible())
                    return dialog;
            }
            return nullptr;
        };
        auto answer = [&question](const QString &text) {
            for (QPushButton *button : question()->findChildren<QPushButton *>()) {
                if (button->text() == text)
                    button->click();
            }
        };

        view->reject(); // what Escape does in a dialog
        QTRY_VERIFY(question());
        answer("Cancel");
        QTRY_VERIFY(!question());
        QVERIFY(view->isVisible());
        QVERIFY(view->isDebugRunning());
        QVERIFY(wineProcessOf("closedrun.exe"));

        QPointer<BottlesConfigView> guard(view);
        view->close();
        QTRY_VERIFY(question());
        QVERIFY(guard);
        answer("Stop and Close");
        QTRY_VERIFY(guard.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!wineProcessOf("closedrun.exe"), 60000);

        view = openLoaded(m_bottle);
        QVERIFY(view);
        QVERIFY(!view->isDebugRunning());
        closeView(view);
    }

    // Enter in a field confirms that field and nothing else: no debugging run starts.
    void enterOnlyConfirmsTheField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("display dpi") << "dpi_spinbox" << "120";
        QTest::newRow("components search") << "components_search_edit" << "vcrun";
    }
    void enterOnlyConfirmsTheField()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        BottlesConfigView *view = openLoaded(m_bottle);
        QVERIFY(view);
        QVERIFY(view->selectedEntryIndex() >= 0);
        QSignalSpy sent(view->changeSender(), &BottleChangeSender::sent);
        QWidget *target = nullptr;
        for (QWidget *w : view->findChildren<QWidget *>()) {
            if (w->accessibleName() == field)
                target = w;
        }
        QVERIFY(target);
        if (auto *search = qobject_cast<DSearchEdit *>(target))
            target = search->lineEdit();
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(target))
            spin->selectAll();
        QTest::keyClicks(target, text);
        QTest::keyClick(target, Qt::Key_Return);
        QVERIFY(!view->isDebugRunning());
        for (QWidget *w : view->findChildren<QWidget *>()) {
            if (w->accessibleName() == QLatin1String("stop_debugging_btn"))
                QVERIFY(w->isHidden());
        }
        if (field == QLatin1String("dpi_spinbox")) {
            QTRY_COMPARE(sent.size(), 1);
            QCOMPARE(sent.first().at(0).toString(), QStringLiteral("setDPI"));
            QCOMPARE(sent.first().at(1).toList().value(0).toInt(), 120);
        }
        closeView(view);
    }
};

QTEST_MAIN(TestBottlesConfigView)
#include "tst_bottlesconfigview.moc"
