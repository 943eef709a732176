/*
 * Builds bottles on disk for the library tests and opens a page that follows them. makePrefix()
 * notes its folder in one list for the whole process and stopPrefixes() works through that list,
 * so stopPrefixes() has to run after the last makePrefix(). openLibraryPage() wires, shows and
 * waits for a page, which the caller then owns.
 */
#include "libraryfixture.h"

#include "applocalview.h"
#include "kwbtest.h"

#include <backend/bottlesconfig.h>
#include <machinepaths.h>
#include <widgets/searchwidgets.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>

namespace LibraryFixture {

namespace {
QStringList &prefixes()
{
    static QStringList list;
    return list;
}
} // namespace

QJsonObject program(const QString &uuid, const QString &name, const QString &path, const QString &createdTime,
                    const QString &arguments)
{
    return QJsonObject{{"id", uuid},       {"name", name},   {"path", path},
                       {"icon", QString()}, {"arguments", arguments}, {"envs", QJsonObject()},
                       {"stars", 0},        {"created_time", createdTime}};
}

QString bottleFolder(const QString &name)
{
    // The name may hold a slash: "group/beta" gives the folder beta inside group.
    return MachinePaths::bottlesDir() + QLatin1Char('/') + name;
}

bool writeBottle(const QString &name, const QJsonObject &programs)
{
    return KwbTest::writeBottle(name, programs);
}

bool makePrefix(const QString &name)
{
    const QString prefix = bottleFolder(name);
    // Noted before the attempt, so that a prefix that fails half made is ended too.
    prefixes() << prefix;
    return KwbTest::makePrivatePrefix(prefix);
}

void stopPrefixes()
{
    for (const QString &prefix : prefixes())
        KwbTest::endPrefix(prefix);
    // A second call then finds nothing left to end.
    prefixes().clear();
}

AppLocalView *openLibraryPage(SearchWidget *search)
{
    auto *page = new AppLocalView(search);
    BottlesConfig *bottles = BottlesConfig::instance();
    QObject::connect(bottles, &BottlesConfig::program_added, page, &AppLocalView::slotAppAdded);
    QObject::connect(bottles, &BottlesConfig::program_updated, page, &AppLocalView::slotAppUpdated);
    QObject::connect(bottles, &BottlesConfig::program_deleted, page, &AppLocalView::slotAppRemoved);
    // Listens before show(), so that an early signal is not missed.
    QSignalSpy loaded(page, &AppLocalView::appsLoaded);
    page->resize(900, 650);
    page->show();
    if (!loaded.wait(30000)) {
        delete page;
        return nullptr;
    }
    return page;
}

} // namespace LibraryFixture
