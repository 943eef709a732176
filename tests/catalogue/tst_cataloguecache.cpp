// The catalogue's last first page kept in the cache: a start with it shows the cached rows
// and icons as soon as the page is made, before the server answers; the fresh answer that
// equals it paints nothing again, one that differs (or fails) leaves the page as a start
// without the cache shows it and rewrites the cache, and a bad or planted cache file is not
// used. The picture of the pages kept with it stands for them in the window's first frame
// and is replaced by the same pixels on the X server. Against the loopback
// catalogue server and the real daemon (the rows' install state), with the main window's
// catalogue pages (IndexView) in a window of their own.
#include "catalogueserver.h"
#include "indexview.h"
#include "kwbtest.h"

#include <catalogue/appstoreitemmodel.h>
#include <catalogue/appstoreview.h>
#include <catalogue/cataloguecache.h>
#include <catalogue/cataloguefirstload.h>
#include <catalogue/cataloguepicture.h>
#include <core/appsettings.h>
#include <widgets/networkimage.h>
#include <widgets/searchwidgets.h>
#include <widgets/tipswidgets.h>

#include <widget/dfirstpaint.h>
#include <widget/dlabel.h>

#include <QBuffer>
#include <QCursor>
#include <QScreen>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString appsPath = QStringLiteral("/tolu/client/apps");
const QString categoriesPath = QStringLiteral("/tolu/client/categories");
const QByteArray refused = R"({"result": false, "code": 500, "msg": "broken"})";

// Counts a widget's paints.
struct PaintCounter : QObject
{
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

// The main window's pages in a window, made as the main window makes them.
struct Pages {
    SearchWidget search;
    QWidget window;
    IndexView *index;

    Pages()
        : index(new IndexView(&search, &window))
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(index);
        window.resize(950, 650);
    }
    // The pages as the X server shows them.
    QImage onScreen() const
    {
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(window.winId());
        const qreal ratio = window.devicePixelRatioF();
        const QRect area(index->mapTo(&window, QPoint(0, 0)) * ratio, index->size() * ratio);
        return shot.toImage().copy(area).convertToFormat(QImage::Format_RGB32);
    }
    AppStoreCatelogWidget *catalogue() const { return index->storeView()->catelogWidget(); }
    AppStoreItemModel *model() const { return catalogue()->grid()->listView()->storeModel(); }
    int rows() const { return index->pagesBuilt() ? model()->rowCount() : -1; }

    // What the catalogue page and the sidebar show.
    QStringList shown() const
    {
        QStringList shown;
        if (!index->pagesBuilt())
            return shown;
        AppStoreCatelogWidget *page = catalogue();
        shown << page->header()->titleLabel->text()
              << (page->header()->subTitleLabel->isVisible() ? page->header()->subTitleLabel->text() : QString())
              << QString::number(page->currentIndex()) << QString::number(page->grid()->currentIndex())
              << (page->networkErrorOverlay()->isVisible() ? QStringLiteral("error") : QStringLiteral("no error"));
        for (int row = 0; row < model()->rowCount(); ++row)
            shown << model()->item(row)->text();
        QStandardItem *categories = index->sidebarModel()->item(IndexView::AllAppsGroup);
        for (int row = 0; row < categories->rowCount(); ++row)
            shown << QStringLiteral("sidebar: ") + categories->child(row)->text();
        return shown;
    }
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A file of the cache's layout (a mark line, the header's length, the header, the rest: the
// icons, or the picture), made here on its own and made again once `change` has changed its
// header and its rest.
QByteArray reframedWith(const QByteArray &file, const std::function<void(QJsonObject &, QByteArray &)> &change)
{
    const int markLength = file.indexOf('\n') + 1;
    const quint32 length = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(file.constData()) + markLength);
    QJsonObject header = QJsonDocument::fromJson(file.mid(markLength + 4, int(length))).object();
    QByteArray rest = file.mid(markLength + 4 + int(length));
    change(header, rest);
    const QByteArray json = QJsonDocument(header).toJson(QJsonDocument::Compact);
    uchar size[4];
    qToBigEndian<quint32>(quint32(json.size()), size);
    return file.left(markLength) + QByteArray(reinterpret_cast<const char *>(size), 4) + json + rest;
}

// Such a file with its header changed and, when given, its rest replaced.
QByteArray reframed(const QByteArray &file, const std::function<void(QJsonObject &)> &change,
                    const QByteArray &rest = QByteArray())
{
    return reframedWith(file, [&](QJsonObject &header, QByteArray &oldRest) {
        change(header);
        if (!rest.isNull())
            oldRest = rest;
    });
}

// A cache file of the first page with its header changed, and optionally its first icon
// replaced.
QByteArray rewritten(const QByteArray &file, const std::function<void(QJsonObject &)> &change,
                     const QByteArray &firstIcon = QByteArray())
{
    return reframedWith(file, [&](QJsonObject &header, QByteArray &icons) {
        change(header);
        if (firstIcon.isEmpty())
            return;
        QJsonArray list = header.value(QStringLiteral("icons")).toArray();
        QJsonObject first = list.at(0).toObject();
        icons = firstIcon + icons.mid(first.value(QStringLiteral("length")).toInt());
        first.insert(QStringLiteral("length"), firstIcon.size());
        list.replace(0, first);
        header.insert(QStringLiteral("icons"), list);
    });
}

} // namespace

class TestCatalogueCache : public QObject
{
    Q_OBJECT

private:
    CatalogueServer m_server;
    QTemporaryDir m_dir;
    // The cache file a start wrote from the server's answers, and the picture of the pages
    // a start kept with it.
    QByteArray m_written;
    QByteArray m_picture;

    QString folder() const { return m_dir.filePath(QStringLiteral("cache")); }
    QString cacheFile() const { return folder() + QLatin1Char('/') + CatalogueCache::fileName(); }
    QString pictureFile() const { return folder() + QLatin1Char('/') + CatalogueCache::pictureFileName(); }

    // The picture kept in the cache folder, decoded (null when there is none to use).
    QImage keptPicture() const
    {
        CatalogueCache::FirstPage page;
        CatalogueCache::PagePicture picture;
        if (!CatalogueCache::read(folder(), m_server.baseUrl(), QLocale().name(), AppStoreItemModel::iconAskSize(), 20,
                                  &page, nullptr)
            || !CatalogueCache::readPicture(folder(), page, &picture, nullptr))
            return QImage();
        return picture.image.convertToFormat(QImage::Format_RGB32);
    }

    void restoreCatalogue()
    {
        m_server.serve(categoriesPath, CatalogueServer::replyFile(QStringLiteral("categories.json")),
                       "application/json");
        m_server.serveGeneratedCatalogue(45);
    }

    // The load a start makes, with the cache in `cacheFolder` (empty: none).
    CatalogueFirstLoad *startLoad(const QString &cacheFolder)
    {
        CatalogueFirstLoad::start(m_server.baseUrl(), cacheFolder);
        const auto loads = qApp->findChildren<CatalogueFirstLoad *>(QString(), Qt::FindDirectChildrenOnly);
        return loads.isEmpty() ? nullptr : loads.last();
    }

    // Shows the pages with the load started, as the main window does: the catalogue page is
    // made right after the window's first frame.
    static void showPages(Pages &pages)
    {
        // The pointer rests off the pages: a row under it is drawn apart.
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().topLeft());
        pages.index->initPages();
        pages.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pages.window));
    }

    // Ends the loads started so far, with their threads.
    void endLoads()
    {
        m_server.releaseHeld();
        qDeleteAll(qApp->findChildren<CatalogueFirstLoad *>(QString(), Qt::FindDirectChildrenOnly));
    }

    // The load's fresh answers are all in and handed over, and what they changed is painted.
    static void waitForFreshAnswers(CatalogueFirstLoad *load)
    {
        QThread *thread = load->findChild<QThread *>();
        QVERIFY(thread);
        QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 30000);
        load->takeArrived();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_server.start());
        restoreCatalogue();
        appSettings()->setOption("client.base_url.", m_server.baseUrl());
        // A first start with no cache: its page is shown from the fresh answers and kept.
        CatalogueFirstLoad *load = startLoad(folder());
        QVERIFY(load);
        Pages pages;
        showPages(pages);
        QTRY_COMPARE(pages.rows(), 20);
        waitForFreshAnswers(load);
        m_written = readAll(cacheFile());
        QVERIFY(!m_written.isEmpty());
        // Once the page is drawn complete in the active window, its picture is kept with it.
        QVERIFY(QTest::qWaitForWindowActive(&pages.window));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(pictureFile()), 30000);
        QTRY_VERIFY(!keptPicture().isNull());
        m_picture = readAll(pictureFile());
        QCOMPARE(keptPicture(), pages.onScreen());
    }

    void init()
    {
        restoreCatalogue();
        m_server.clearRequests();
        QVERIFY(writeAll(cacheFile(), m_written));
        QVERIFY(writeAll(pictureFile(), m_picture));
        QVERIFY(::chmod(QFile::encodeName(cacheFile()).constData(), 0600) == 0);
    }

    void cleanup()
    {
        endLoads();
        QFile::remove(cacheFile());
        QFile::remove(pictureFile());
    }

    // A start with the cache shows its rows as the catalogue page is made (right after the
    // window's first frame) and their icons as the rows are first painted, while the fresh
    // answers are still on their way; once they come and equal it, the grid is not painted
    // again, and each request went out once.
    void cachedPageShownBeforeTheFreshAnswer()
    {
        m_server.hold(categoriesPath);
        CatalogueFirstLoad *load = startLoad(folder());
        Pages pages;
        showPages(pages);
        QTRY_VERIFY(pages.index->pagesBuilt());
        QCOMPARE(pages.rows(), 20);
        QVERIFY(m_server.requestCount(appsPath) == 0);
        QTRY_VERIFY(pages.catalogue()->grid()->listView()->requestedIconCount() > 0);
        const QImage defaultIcon = QIcon(pages.model()->imageLoader()->defaultImage()).pixmap(16).toImage();
        for (int row = 0; row < pages.catalogue()->grid()->listView()->requestedIconCount(); ++row) {
            const QIcon icon = pages.model()->item(row)->icon();
            QVERIFY2(!icon.isNull() && icon.pixmap(16).toImage() != defaultIcon, qPrintable(QString::number(row)));
        }
        const QStringList cached = pages.shown();

        // Painted as it is until the fresh answers come (with the rows' install state, and
        // the icons of rows in view past the first view's, which the cache does not hold).
        QTRY_VERIFY(!pages.model()->waitsForInstallState());
        QTRY_COMPARE_WITH_TIMEOUT(pages.model()->pendingIconCount(), 0, 30000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        PaintCounter gridPaints(pages.catalogue()->grid()->listView()->viewport());
        m_server.releaseHeld();
        waitForFreshAnswers(load);
        QCOMPARE(m_server.requestCount(categoriesPath), 1);
        QCOMPARE(m_server.requestCount(appsPath), 1);
        QCOMPARE(gridPaints.paints, 0);
        QCOMPARE(pages.shown(), cached);
        QCOMPARE(readAll(cacheFile()), m_written);
    }

    void freshAnswerReplacesTheCachedPage_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("other rows") << "rows" << true;
        QTest::newRow("other categories") << "categories" << true;
        QTest::newRow("page refused") << "page refused" << false;
        QTest::newRow("page unreachable") << "page unreachable" << false;
        QTest::newRow("categories refused") << "categories refused" << false;
    }

    // A fresh answer that differs from the cached page leaves the page and the sidebar as a
    // start without the cache shows that answer; the cache then holds the fresh page (an
    // error leaves it as it was).
    void freshAnswerReplacesTheCachedPage()
    {
        QFETCH(QString, change);
        QFETCH(bool, rewritten);
        const auto serveChange = [this, &change] {
            if (change == QLatin1String("rows")) {
                m_server.serveGeneratedCatalogue(60);
            } else if (change == QLatin1String("categories")) {
                m_server.serve(categoriesPath,
                               R"({"result": true, "code": 200, "msg": "", "data": {"list": [{"id": 2, "name": "Games",)"
                               R"( "sort": 1}, {"id": 3, "name": "Tools", "sort": 2}], "pagination": {"total": 2,)"
                               R"( "pageIndex": 1, "pageSize": 20}}})",
                               "application/json");
            } else if (change == QLatin1String("page refused")) {
                m_server.serveGeneratedCatalogue(0);
                m_server.serve(appsPath, refused, "application/json");
            } else if (change == QLatin1String("page unreachable")) {
                m_server.serveGeneratedCatalogue(0);
                m_server.serveStatus(appsPath, 500);
            } else {
                m_server.serve(categoriesPath, refused, "application/json");
            }
        };

        // As a start without the cache shows the changed answers.
        serveChange();
        QStringList expected;
        {
            CatalogueFirstLoad *load = startLoad(QString(""));
            Pages pages;
            showPages(pages);
            waitForFreshAnswers(load);
            QTRY_VERIFY(pages.index->pagesBuilt()
                        && pages.catalogue()->grid()->currentIndex() != StoreAppGridScrollView::LoadingPage);
            expected = pages.shown();
            endLoads();
            m_server.clearRequests();
        }
        QVERIFY(expected.size() > 4);

        // With the cache, shown first, then replaced.
        m_server.hold(categoriesPath);
        serveChange();
        CatalogueFirstLoad *load = startLoad(folder());
        Pages pages;
        showPages(pages);
        QTRY_VERIFY(pages.index->pagesBuilt());
        QCOMPARE(pages.rows(), 20);
        QVERIFY(pages.shown() != expected);
        m_server.releaseHeld();
        waitForFreshAnswers(load);
        QTRY_COMPARE(pages.shown(), expected);
        QCOMPARE(m_server.requestCount(categoriesPath), 1);
        QCOMPARE(m_server.requestCount(appsPath), change == QLatin1String("categories refused") ? 0 : 1);
        if (rewritten) {
            QVERIFY(readAll(cacheFile()) != m_written);
            // The next start shows the fresh page from the cache.
            endLoads();
            m_server.hold(categoriesPath);
            startLoad(folder());
            Pages next;
            showPages(next);
            QTRY_VERIFY(next.index->pagesBuilt());
            QCOMPARE(next.shown(), expected);
        } else {
            QCOMPARE(readAll(cacheFile()), m_written);
        }
    }

    void badCacheIsNotUsed_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"link to a file outside", "named pipe", "hard link", "larger than 2 MiB", "broken JSON",
                                 "cut short", "huge icon", "SVG icon", "other server", "other language", "too old",
                                 "too many rows"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    // A cache file that is planted, broken or not this catalogue's is not used: the start
    // shows what a start without it shows, and nothing waits on it.
    void badCacheIsNotUsed()
    {
        QFETCH(QString, kind);
        const QString path = cacheFile();
        const QString outside = m_dir.filePath(QStringLiteral("outside"));
        QVERIFY(writeAll(outside, m_written));
        const auto inHeader = [](const QString &key, const QJsonValue &value) {
            return [key, value](QJsonObject &header) { header.insert(key, value); };
        };
        const auto oneRowMore = [](QJsonObject &header) {
            QJsonObject page = header.value(QStringLiteral("page")).toObject();
            QJsonObject data = page.value(QStringLiteral("data")).toObject();
            QJsonArray list = data.value(QStringLiteral("list")).toArray();
            list.append(list.at(0));
            data.insert(QStringLiteral("list"), list);
            page.insert(QStringLiteral("data"), data);
            header.insert(QStringLiteral("page"), page);
        };
        const auto unchanged = [](QJsonObject &) {};
        QImage huge(1000, 1000, QImage::Format_Mono);
        huge.fill(0);
        const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>";
        const qint64 old = QDateTime::currentDateTimeUtc().addDays(-CatalogueCache::maxAgeDays - 1).toMSecsSinceEpoch();
        QByteArray broken = m_written;
        broken[broken.indexOf('{') + 1] = '[';
        const QHash<QString, QByteArray> contents{
            {QStringLiteral("larger than 2 MiB"), m_written + QByteArray(int(CatalogueCache::maxBytes), ' ')},
            {QStringLiteral("broken JSON"), broken},
            {QStringLiteral("cut short"), m_written.left(m_written.size() - 10)},
            {QStringLiteral("huge icon"), rewritten(m_written, unchanged, png(huge))},
            {QStringLiteral("SVG icon"), rewritten(m_written, unchanged, svg)},
            {QStringLiteral("other server"), rewritten(m_written, inHeader("base_url", "http://127.0.0.1:1"))},
            {QStringLiteral("other language"),
             rewritten(m_written, inHeader("language", QLocale().name() == "de_DE" ? "fr_FR" : "de_DE"))},
            {QStringLiteral("too old"), rewritten(m_written, inHeader("saved_at", double(old)))},
            {QStringLiteral("too many rows"), rewritten(m_written, oneRowMore)},
        };
        const QByteArray encodedPath = QFile::encodeName(path);
        if (contents.contains(kind)) {
            QVERIFY(writeAll(path, contents.value(kind)));
        } else {
            QVERIFY(QFile::remove(path));
            if (kind == QLatin1String("link to a file outside"))
                QVERIFY(QFile::link(outside, path));
            else if (kind == QLatin1String("named pipe"))
                QVERIFY(::mkfifo(encodedPath.constData(), 0600) == 0);
            else
                QVERIFY(::link(QFile::encodeName(outside).constData(), encodedPath.constData()) == 0);
        }

        // The cache is read before the categories are asked for: once they are, it has been
        // looked at.
        m_server.hold(categoriesPath);
        CatalogueFirstLoad *load = startLoad(folder());
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(categoriesPath), 1, 10000);
        Pages pages;
        showPages(pages);
        QTRY_VERIFY(pages.index->pagesBuilt());
        QCOMPARE(pages.rows(), 0);
        m_server.releaseHeld();
        waitForFreshAnswers(load);
        QTRY_COMPARE(pages.rows(), 20);
        QCOMPARE(m_server.requestCount(appsPath), 1);
        // The fresh page took the bad file's place (a named pipe or a link was replaced, never
        // written through).
        QFileInfo written(path);
        QVERIFY(written.isFile() && !written.isSymLink());
        QCOMPARE(readAll(outside), m_written);
    }

    // The window's first frame shows the kept picture over the pages while the fresh answers
    // are on their way; the page's widgets, made right after, take its place with the same
    // pixels on the X server.
    void pictureStandsForThePages()
    {
        const QImage kept = keptPicture();
        QVERIFY(!kept.isNull());
        m_server.hold(categoriesPath);
        CatalogueFirstLoad *load = startLoad(folder());
        // The picture is decoded on the load's thread; shown when it is in by the first frame.
        QTRY_VERIFY((load->takeArrived(), !load->cachedPicture().image.isNull()));
        Pages pages;
        bool shownFirst = false;
        QImage firstFrame;
        Lyr::Widget::callAfterFirstPaint(&pages.window, &pages.window, [&] {
            shownFirst = pages.index->pagePicture() && pages.index->pagePicture()->showsPicture();
            firstFrame = pages.onScreen();
        });
        showPages(pages);
        QTRY_VERIFY(!firstFrame.isNull());
        QVERIFY(shownFirst);
        QCOMPARE(firstFrame, kept);
        // The picture goes once the cached page is drawn complete, before any answer.
        QTRY_VERIFY(!pages.index->pagePicture());
        QVERIFY(pages.catalogue()->firstPageComplete());
        QCOMPARE(m_server.requestCount(appsPath), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCOMPARE(pages.onScreen(), kept);
    }

    // A window shown once the load has kept the fresh page (as after a first start's
    // agreement) still keeps the picture of its pages.
    void pictureKeptForAWindowShownLate()
    {
        QVERIFY(QFile::remove(pictureFile()));
        CatalogueFirstLoad *load = startLoad(folder());
        waitForFreshAnswers(load);
        QVERIFY(load->keptAt().isValid());
        Pages pages;
        showPages(pages);
        QVERIFY(QTest::qWaitForWindowActive(&pages.window));
        QTRY_COMPARE_WITH_TIMEOUT(keptPicture(), pages.onScreen(), 30000);
    }

    void badPictureIsNotUsed_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"of another page", "of another look", "of another size", "huge", "SVG", "named pipe",
                                 "larger than 8 MiB"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    // A picture file that is not the cached page's, not of these pages' look or size, or
    // planted, is not shown: the first frame shows the pages as a start without it does,
    // nothing waits on it, and a picture of the pages takes its place.
    void badPictureIsNotUsed()
    {
        QFETCH(QString, kind);
        const auto inHeader = [](const QString &key, const QJsonValue &value) {
            return [key, value](QJsonObject &header) { header.insert(key, value); };
        };
        QImage small(100, 100, QImage::Format_RGB32);
        small.fill(Qt::red);
        QImage huge(4000, 4000, QImage::Format_Mono);
        huge.fill(0);
        const auto sized = [](int side) {
            return [side](QJsonObject &header) {
                header.insert(QStringLiteral("width"), side);
                header.insert(QStringLiteral("height"), side);
            };
        };
        const QHash<QString, QByteArray> contents{
            {QStringLiteral("of another page"), reframed(m_picture, inHeader("page_saved_at", 1000.0))},
            {QStringLiteral("of another look"), reframed(m_picture, inHeader("look", "another"))},
            {QStringLiteral("of another size"), reframed(m_picture, sized(100), png(small))},
            {QStringLiteral("huge"), reframed(m_picture, sized(4000), png(huge))},
            {QStringLiteral("SVG"),
             reframed(m_picture, sized(10), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>")},
            {QStringLiteral("larger than 8 MiB"), m_picture + QByteArray(int(CatalogueCache::maxPictureBytes), ' ')},
        };
        QVERIFY(QFile::remove(pictureFile()));
        if (contents.contains(kind))
            QVERIFY(writeAll(pictureFile(), contents.value(kind)));
        else
            QVERIFY(::mkfifo(QFile::encodeName(pictureFile()).constData(), 0600) == 0);

        startLoad(folder());
        Pages pages;
        bool shownFirst = true;
        Lyr::Widget::callAfterFirstPaint(&pages.window, &pages.window, [&] {
            shownFirst = pages.index->pagePicture() && pages.index->pagePicture()->showsPicture();
        });
        showPages(pages);
        QTRY_VERIFY(pages.index->pagesBuilt());
        QVERIFY(!shownFirst);
        QTRY_COMPARE(pages.rows(), 20);
        QVERIFY(QTest::qWaitForWindowActive(&pages.window));
        QTRY_COMPARE_WITH_TIMEOUT(keptPicture(), pages.onScreen(), 30000);
        QVERIFY(QFileInfo(pictureFile()).isFile());
    }
};

QTEST_MAIN(TestCatalogueCache)
#include "tst_cataloguecache.moc"
