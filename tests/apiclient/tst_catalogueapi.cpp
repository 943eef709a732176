/*
 * Drives the catalogue client over real HTTP against a loopback CatalogueServer and checks both
 * ends: the request as the server recorded it, and the signals, records and error texts the client
 * gives back. One server and one temporary directory serve the whole run, so tests that count
 * requests first clear the record or use a path of their own, and a test that changes a catalogue
 * reply serves the usual one again before comparing results. initTestCase has to come first
 * because it fixes the default headers and starts the server. The last group runs the
 * authorization-code flow with a shell script in place of the browser.
 */
#include "appsettings.h"
#include "systeminfo.h"
#include "toluhttpclient.h"

#include "catalogueserver.h"
#include "kwbtest.h"

#include <core/dsysinfo.h>

#include <QJsonDocument>
#include <QMetaMethod>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace OpenAPI;

namespace {

// Records the names of every signal an API object emits, in order.
class SignalLog : public QObject
{
    Q_OBJECT

public:
    // Hooks the one record() slot to each signal the API's meta object has beyond those of
    // QObject, so a test can compare the complete sequence and notice a signal it did not expect.
    // Create the log before making the call, as earlier signals are not seen.
    explicit SignalLog(ToluClientDefaultApi *api)
    {
        // The slot is found by its text signature. If record() is renamed, change the string too:
        // the lookup would then give -1 and none of the connections would be made.
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("record()"));
        // Counting starts after QObject's own methods, which keeps destroyed() and
        // objectNameChanged() out of the log. Slots and invokable methods share the same index
        // range, hence the test for the method type.
        for (int i = QObject::staticMetaObject.methodCount(); i < api->metaObject()->methodCount(); ++i)
            if (api->metaObject()->method(i).methodType() == QMetaMethod::Signal)
                connect(api, api->metaObject()->method(i), this, slot);
    }
    QStringList names;

public Q_SLOTS:
    // sender() and senderSignalIndex() hold only while a signal is activating this slot. Called
    // directly, there is no sender and the dereference would fail.
    void record() { names.append(QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name())); }
};

// Leaves the total unset, which is why the expected queries built from it carry only pageIndex and
// pageSize.
ToluClientPagination page(qint64 index, qint64 size)
{
    ToluClientPagination p;
    p.setPageIndex(index);
    p.setPageSize(size);
    return p;
}

ToluClientFieldSort sortBy(const QString &field, const QString &order)
{
    ToluClientFieldSort s;
    s.setField(field);
    s.setSort(order);
    return s;
}

// Gives back the full path inside the directory. The QFile closes when it goes out of scope, so
// the contents are on disk before a caller opens the path. A failed open is not reported here: the
// path comes back all the same.
QString freeText(QTemporaryDir &dir, const QString &name, const QByteArray &contents)
{
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(contents);
    return file.fileName();
}

} // namespace

// Qt Test runs the private slots in the order they are declared and pairs each "_data" slot with
// the test of the same name. The members outlive the single tests, so whatever a test leaves in
// them is seen by the next.
class tst_CatalogueApi : public QObject
{
    Q_OBJECT

    CatalogueServer m_server;
    QTemporaryDir m_tmp;

    // Gives each test a client of its own, so that pending workers, time limits and signal
    // connections do not carry over. The caller owns it.
    std::unique_ptr<ToluClientDefaultApi> newApi()
    {
        return std::unique_ptr<ToluClientDefaultApi>(ToluHttpClient::createApi(m_server.baseUrl()));
    }

    // Waits until the API object has no request left.
    static bool settle(ToluClientDefaultApi *api)
    {
        // Request workers are children of the API object, so an empty child list means that
        // nothing is pending. It is also empty if no request was ever started, so call this after
        // the operation. False means the 25 seconds ran out.
        return QTest::qWaitFor([api] { return api->findChildren<ToluClientHttpRequestWorker *>().isEmpty(); }, 25000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // The headers are worked out once, from what holds at the first client.
        qputenv("WAYLAND_DISPLAY", "");
        // The locale is zh_TW only while the first client is made and en_US afterwards.
        // defaultHeaders() still expects zh_TW, so headers worked out afresh for a later client
        // would be noticed.
        QLocale::setDefault(QLocale(QStringLiteral("zh_TW")));
        QVERIFY(m_server.start());
        // An ignored message is also a required one: Qt Test fails the function if the warning
        // does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Using test server: "));
        // The client is needed only for the side effect of its creation, so it is deleted at once.
        delete ToluHttpClient::createApi(m_server.baseUrl());
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    }

    void defaultHeaders()
    {
        const QMap<QString, QString> headers = ToluHttpClient::defaultHeaders();
        // The exact count makes an added or dropped header fail here, even one that has no
        // comparison of its own below.
        QCOMPARE(headers.size(), 10);
        QCOMPARE(headers.value("X-TOLU-Region"), QStringLiteral("CN"));
        QCOMPARE(headers.value("X-TOLU-Language"), QStringLiteral("zh_TW"));
        QCOMPARE(headers.value("X-TOLU-IsWayland"), QStringLiteral("0"));
        QCOMPARE(headers.value("X-TOLU-ClientVersion"), QStringLiteral("3.5.0.4"));
        // The architecture and the network addresses differ between machines, so they are compared
        // with what the helper functions report here rather than with fixed text.
        QCOMPARE(headers.value("X-TOLU-Arch"), machineArch());
        QCOMPARE(headers.value("X-TOLU-Mac"), macAddresses());
    }

    // "X-TOLU-Platform": a word for each of the edition types 1, 2, 3 and 10 of
    // /etc/os-version, the empty text for any other.
    void platformWord_data()
    {
        QTest::addColumn<QByteArray>("osVersion");
        QTest::addColumn<QString>("word");
        QTest::newRow("type 1") << QByteArray("[Version]\nEditionType=1\n") << "studio";
        QTest::newRow("type 2") << QByteArray("[Version]\nEditionType=2\n") << "solo";
        QTest::newRow("type 3") << QByteArray("[Version]\nEditionType=3\n") << "commons";
        QTest::newRow("type 10") << QByteArray("[Version]\nEditionType=10\n") << "classroom";
        // Types 4 and 0 and the file without an EditionType line cover the fallback: a number
        // between known ones, zero, and no value at all.
        QTest::newRow("type 4") << QByteArray("[Version]\nEditionType=4\n") << "";
        QTest::newRow("type 0") << QByteArray("[Version]\nEditionType=0\n") << "";
        QTest::newRow("no type") << QByteArray("[Version]\nMajorVersion=23\n") << "";
    }
    void platformWord()
    {
        QFETCH(QByteArray, osVersion);
        QFETCH(QString, word);
        QTemporaryDir dir;
        QFile file(dir.filePath("os-version"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(osVersion);
        // Closing flushes the buffered text; without it the reader could find an empty file.
        file.close();
        Lyr::Core::DSysInfo::setOsVersionFile(file.fileName());
        const QString given = ToluHttpClient::platformWord();
        // The override is taken back before the comparison, because a failing QCOMPARE returns at
        // once and would leave later tests reading from a directory that is already gone.
        Lyr::Core::DSysInfo::setOsVersionFile(QString());
        QCOMPARE(given, word);
    }

    // Every operation: what it sends, and the signals its reply gives.
    void operations()
    {
        // One row for each operation. The method, path and query are compared as exact text; an
        // empty body means that the JSON checks are skipped for that row.
        struct Case
        {
            const char *name;
            // The lambdas capture the request records below by reference, so a Case must not
            // outlive this function.
            std::function<void(ToluClientDefaultApi *)> call;
            const char *method;
            const char *path;
            const char *query;
            QByteArray body; // the JSON of a record body, compared as JSON
        };
        ToluClientPostAppLike_request like;
        like.setWishAppId("wish-1");
        like.setLikeStatus(1);
        ToluClientCheckAppCanWish_request canWish;
        canWish.setAppName("Paint Studio");
        canWish.setMac("00:11:22:33:44:55");
        ToluClientAppDeliverCheckInfo check;
        check.setAppName("Notepad Plus");
        check.setPackageVersion("8.6");
        ToluClientAppDeliverParams deliver;
        deliver.setAppName("Notepad Plus");
        deliver.setCategoryId(1);
        deliver.setPackageSize(4194304);
        ToluClientPostAppWish_request wish;
        wish.setAppName("Mail Pro");
        wish.setFrom("brisol");
        ToluClientHttpFileElement icon;
        // The file holds the three bytes "PNG", which agrees with the file_size of "3" passed to
        // uploadFile and with the bytes looked for in the multipart body.
        icon.setFileName(freeText(m_tmp, "icon.png", "PNG"));

        // The expected queries also pin the order and the escaping. A space becomes %20, the plus
        // in "s+g" becomes %2B, and "é" becomes %C3%A9, its two UTF-8 bytes. For listApps the
        // category leads the query although it is the last argument of the call.
        const Case cases[] = {
            {"appDeliverSearch", [](ToluClientDefaultApi *a) { a->appDeliverSearch("note pad", page(1, 10)); },
             "GET", "/tolu/client/appdeliversearch", "keyword=note%20pad&pageIndex=1&pageSize=10", {}},
            {"checkAppCanWish", [&](ToluClientDefaultApi *a) { a->checkAppCanWish(canWish); }, "POST",
             "/tolu/client/appwish/check", "", R"({"appName":"Paint Studio","mac":"00:11:22:33:44:55"})"},
            {"checkAppDeliver", [&](ToluClientDefaultApi *a) { a->checkAppDeliver(check); }, "POST",
             "/tolu/client/appDeliver/check", "", R"({"appName":"Notepad Plus","packageVersion":"8.6"})"},
            {"deliverApp", [&](ToluClientDefaultApi *a) { a->deliverApp(deliver); }, "POST", "/tolu/client/appDeliver",
             "", R"({"appName":"Notepad Plus","categoryId":1,"packageSize":4194304})"},
            {"downloadYml", [](ToluClientDefaultApi *a) { a->downloadYml("notepad-1"); }, "GET",
             "/tolu/client/downloadYml/notepad-1", "", {}},
            {"getAppInfo", [](ToluClientDefaultApi *a) { a->getAppInfo("notepad-1", "7"); }, "GET",
             "/tolu/client/appInfo", "appInfoId=notepad-1&appId=7", {}},
            {"getCategories", [](ToluClientDefaultApi *a) { a->getCategories(); }, "GET", "/tolu/client/categories",
             "", {}},
            {"listAppDeliverInfos",
             [](ToluClientDefaultApi *a) { a->listAppDeliverInfos(page(1, 10), sortBy("create_time", "desc")); },
             "GET", "/tolu/client/appdeliverlist", "pageIndex=1&pageSize=10&field=create_time&sort=desc", {}},
            {"listAppWish", [](ToluClientDefaultApi *a) { a->listAppWish(page(2, 20), sortBy("wish_time", "asc")); },
             "GET", "/tolu/client/appwish/list", "pageIndex=2&pageSize=20&field=wish_time&sort=asc", {}},
            {"listApps", [](ToluClientDefaultApi *a) { a->listApps(page(1, 20), sortBy("update_time", "desc"), 5); },
             "GET", "/tolu/client/apps", "category=5&pageIndex=1&pageSize=20&field=update_time&sort=desc", {}},
            {"postAppLike", [&](ToluClientDefaultApi *a) { a->postAppLike(like); }, "POST", "/tolu/client/appwish/like",
             "", R"({"likeStatus":1,"wishAppId":"wish-1"})"},
            {"postAppWish", [&](ToluClientDefaultApi *a) { a->postAppWish(wish); }, "POST", "/tolu/client/appwish", "",
             R"({"appName":"Mail Pro","from":"brisol"})"},
            {"search", [](ToluClientDefaultApi *a) { a->search(QString::fromUtf8("é"), page(1, 20)); }, "GET",
             "/tolu/client/search", "keyword=%C3%A9&pageIndex=1&pageSize=20", {}},
            {"searchAppWish", [](ToluClientDefaultApi *a) { a->searchAppWish(1, 20, QStringLiteral("my app")); },
             "GET", "/tolu/client/appwish/search", "pageIndex=1&pageSize=20&appName=my%20app", {}},
            {"uploadFile", [&](ToluClientDefaultApi *a) { a->uploadFile("icon.png", "3", "s+g", icon); }, "POST",
             "/tolu/client/upload", "file_name=icon.png&file_size=3&sign=s%2Bg", {}},
        };

        const QMap<QString, QString> headers = ToluHttpClient::defaultHeaders();
        // A fresh client and log for each row keep the signal list down to one operation. The
        // checks are in a loop, so the first failing row ends the test and the rows after it do
        // not run.
        for (const Case &c : cases) {
            const QString name = QString::fromLatin1(c.name);
            auto api = newApi();
            SignalLog log(api.get());
            QSignalSpy completed(api.get(), &ToluClientDefaultApi::allPendingRequestsCompleted);
            QString ymlText;
            // The downloaded file is read inside the slot, while the worker that holds it is
            // certain to exist; only the text is kept for the check below.
            connect(api.get(), &ToluClientDefaultApi::downloadYmlSignalFull, this,
                    [&](ToluClientHttpRequestWorker *worker) {
                        ymlText = QString::fromUtf8(worker->getHttpFileElement().readContents());
                    });
            // Without clearing, the count of one and first() below would refer to the previous
            // row's request.
            m_server.clearRequests();
            c.call(api.get());
            // Waiting for allPendingRequestsCompleted, the last signal of an exchange, means the
            // log is complete when it is compared. The row's name is the failure message, since
            // the line number is the same for every row.
            QVERIFY2(QTest::qWaitFor([&] { return completed.count() == 1; }, 25000), c.name);

            // For "search" this is searchSignal, searchSignalFull, allPendingRequestsCompleted. As
            // the whole list is compared, a failure signal or a signal given twice also fails.
            QCOMPARE(log.names, (QStringList{name + "Signal", name + "SignalFull", "allPendingRequestsCompleted"}));
            QCOMPARE(m_server.requests().size(), 1);
            const HttpFixture::Request request = m_server.requests().first();
            QCOMPARE(request.method, QByteArray(c.method));
            QCOMPARE(request.path, QString::fromLatin1(c.path));
            QCOMPARE(request.query, QString::fromLatin1(c.query));
            // The server keeps header names in lower case, so each expected name is lowered before
            // the lookup.
            for (auto it = headers.cbegin(); it != headers.cend(); ++it)
                QCOMPARE(QString::fromUtf8(request.headers.value(it.key().toLower().toLatin1())), it.value());
            if (!c.body.isEmpty()) {
                QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
                // Comparing parsed objects leaves the order of the keys and the white space out of
                // the check; the next check covers the layout separately.
                QCOMPARE(QJsonDocument::fromJson(request.body).object(), QJsonDocument::fromJson(c.body).object());
                QVERIFY(request.body.startsWith("{\n    \"")); // indented text
            }
            // The boundary is different for each request, so only the start of the content type is
            // compared, and the body is searched for the part instead of being compared whole.
            if (name == QLatin1String("uploadFile")) {
                QVERIFY(request.headers.value("content-type").startsWith("multipart/form-data; boundary="));
                QVERIFY(request.body.contains("name=\"file\"; filename=\"icon.png\"\r\n"
                                              "Content-Transfer-Encoding: binary\r\n\r\nPNG\r\n"));
            }
            if (name == QLatin1String("downloadYml"))
                QVERIFY(ymlText.startsWith(QLatin1String("Name: Notepad Plus")));
        }
    }

    // The result records arrive parsed.
    void replyRecords()
    {
        // Both requests run at once on one client, so this also checks that each reply reaches the
        // signal of its own operation. The slots write to locals, which may be read only after
        // settle() has returned.
        auto api = newApi();
        ToluClientCategoriesResponse categories;
        ToluClientAppInfoQueryResponse info;
        connect(api.get(), &ToluClientDefaultApi::getCategoriesSignal, this,
                [&](ToluClientCategoriesResponse r) { categories = r; });
        connect(api.get(), &ToluClientDefaultApi::getAppInfoSignal, this,
                [&](ToluClientAppInfoQueryResponse r) { info = r; });
        api->getCategories();
        api->getAppInfo("notepad-1", "7");
        QVERIFY(settle(api.get()));
        // A reply that failed to arrive or to parse would leave the default record, and this check
        // reports that before the list is looked into.
        QVERIFY(categories.isValid());
        QCOMPARE(categories.getData().getList().size(), 2);
        QCOMPARE(categories.getData().getList().at(1).getName(), QStringLiteral("Games"));
        QCOMPARE(info.getCode(), 200);
        QCOMPARE(info.getData().getAppInfo().getAppName(), QStringLiteral("Notepad Plus"));
        QVERIFY(info.getData().getAppInfo().isValid());
    }

    // A reply is read up to its first NUL, and bytes that are no UTF-8 are read as
    // replacement characters rather than failing the whole reply.
    void replyTextOddities()
    {
        auto api = newApi();
        ToluClientCategoriesResponse categories;
        connect(api.get(), &ToluClientDefaultApi::getCategoriesSignal, this,
                [&](ToluClientCategoriesResponse r) { categories = r; });
        // The byte 0xFF never occurs in UTF-8, so it has to arrive as U+FFFD. The literal is split
        // after \xff because the f of "fice" would otherwise be taken as a further hex digit. The
        // NUL is appended as a QByteArray of length one, as a C string would end there; the text
        // after it would spoil the JSON if it were read.
        const QByteArray body = QByteArray("{\"code\":200,\"data\":{\"list\":[{\"id\":1,\"name\":\"Of\xff")
            + "fice\"}]}}" + QByteArray(1, '\0') + "{trailing";
        m_server.serve(QStringLiteral("/tolu/client/categories"), body, "application/json");
        api->getCategories();
        // The result is kept and checked only after the usual reply is served again, so that a
        // time-out here does not pass the odd reply on to later tests.
        const bool settled = settle(api.get());
        m_server.serve(QStringLiteral("/tolu/client/categories"), CatalogueServer::replyFile("categories.json"),
                       "application/json;charset=UTF-8");
        QVERIFY(settled);
        QCOMPARE(categories.getCode(), 200);
        // value(0) gives a default record for an empty list, where at(0) would assert, so a parse
        // failure shows up as an ordinary mismatch.
        QCOMPARE(categories.getData().getList().value(0).getName(), QStringLiteral("Of\uFFFDfice"));
    }

    // A failed exchange: four failure signals in order, the record read from the error body,
    // and "<network error>, <body>" as the error text.
    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("errorType");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("textEnd");

        const QByteArray missing = "{\"result\":false,\"code\":4000}";
        // The error body is still parsed: its code 4000 reaches the record although the status is
        // 404, and the body itself ends the error text.
        QTest::newRow("HTTP error") << 404 << QByteArray("application/json") << missing << 0
                                    << int(QNetworkReply::ContentNotFoundError) << 4000 << ", " + QString::fromLatin1(missing);
        // The answer is held for 5000 ms against a limit of 200 ms. No body has arrived by then,
        // so the code stays 0 and nothing follows the comma in the text.
        QTest::newRow("time-out") << 200 << QByteArray("application/json") << missing << 5000
                                  << int(QNetworkReply::TimeoutError) << 0 << "Timed out waiting for response, ";
        // The status is 200, yet a reply without a content type counts as failed. Its body is not
        // used: the code is 0, not 4000, and the text ends at the comma.
        QTest::newRow("unreadable") << 200 << QByteArray() << missing << 0 << int(QNetworkReply::UnknownContentError)
                                    << 0 << "it has no content type, ";
    }
    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(int, delayMs);
        QFETCH(int, errorType);
        QFETCH(int, code);
        QFETCH(QString, textEnd);

        const QString path = QStringLiteral("/tolu/client/appInfo");
        m_server.serve(path, body, contentType, status);
        m_server.setDelay(path, delayMs);
        auto api = newApi();
        // A short time limit only where the answer is held back: elsewhere a loaded machine
        // could take longer than it for the loopback answer and fail the wrong way.
        if (delayMs > 0)
            api->setTimeOut(200);
        SignalLog log(api.get());
        QList<QVariantList> errors;
        connect(api.get(), &ToluClientDefaultApi::getAppInfoSignalError, this,
                [&](ToluClientAppInfoQueryResponse r, QNetworkReply::NetworkError type, const QString &text) {
                    // The values are copied into a list, so the size check below also shows that
                    // the signal came exactly once.
                    errors.append({r.getCode(), int(type), text});
                });
        api->getAppInfo("x", "1");
        QVERIFY(settle(api.get()));
        // The route and its delay are reset before the comparisons, since a failing one returns at
        // once and would leave the error reply for the next row.
        m_server.serve(path, CatalogueServer::replyFile("appinfo.json"), "application/json");
        m_server.setDelay(path, 0);

        QCOMPARE(log.names, (QStringList{"getAppInfoSignalE", "getAppInfoSignalEFull", "getAppInfoSignalError",
                                         "getAppInfoSignalErrorFull", "allPendingRequestsCompleted"}));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().at(0).toInt(), code);
        QCOMPARE(errors.first().at(1).toInt(), errorType);
        // Only the end of the text is compared, because what comes before it is the network
        // layer's own wording. The full text is printed on failure.
        QVERIFY2(errors.first().at(2).toString().endsWith(textEnd), qPrintable(errors.first().at(2).toString()));
    }

    // Aborting two requests has to give one abort signal and one completion signal for the pair,
    // and none of the operation's own signals.
    void abortTwoPending()
    {
        // Both answers are held until the requests are aborted: none can come first.
        m_server.hold("/tolu/client/categories");
        auto api = newApi();
        SignalLog log(api.get());
        m_server.clearRequests();
        api->getCategories();
        api->getCategories();
        // Both requests must have reached the server before the abort; otherwise it could hit one
        // that was never sent and the test would show less than it claims.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount("/tolu/client/categories"), 2, 60000);
        api->abortRequests();
        QVERIFY(settle(api.get()));
        // The answers are let go only after the client has settled. The event loop then gets a
        // turn, so that a late reply which still caused a signal would appear in the log.
        m_server.releaseHeld();
        QCoreApplication::processEvents();
        QCOMPARE(log.names, (QStringList{"abortRequestsSignal", "allPendingRequestsCompleted"}));
    }

    // The query string of the parameters, path parameter included.
    void queries_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("target");
        // "which" selects the call in queries(), so a new row needs a new case there. With no
        // parameters the target must not even have a question mark.
        QTest::newRow("no wish parameters") << 0 << "/tolu/client/appwish/search";
        QTest::newRow("null parameter") << 1 << "/tolu/client/appwish/search?pageIndex=&pageSize=20";
        // An empty paging record adds no fields, but the separator before the next record stays,
        // hence the "?&".
        QTest::newRow("empty paging") << 2 << "/tolu/client/appdeliverlist?&field=create_time&sort=desc";
        // The total 12345678901 does not fit in 32 bits (the largest unsigned value is
        // 4294967295), so a narrowing anywhere on the way would change the text.
        QTest::newRow("full paging, large numbers")
            << 3 << "/tolu/client/apps?pageIndex=1000000&pageSize=20&total=12345678901";
        QTest::newRow("sort text with & and =") << 4 << "/tolu/client/appwish/list?&field=a%26b%3Dc&sort=desc";
        QTest::newRow("keyword with slash") << 5 << "/tolu/client/search?keyword=a%2Fb";
        // The slash is escaped as %2F, which keeps "a/b" a single path segment instead of two.
        QTest::newRow("path parameter") << 6 << "/tolu/client/downloadYml/a%2Fb";
    }
    void queries()
    {
        QFETCH(int, which);
        QFETCH(QString, target);
        auto api = newApi();
        m_server.clearRequests();
        ToluClientPagination full = page(1000000, 20);
        full.setTotal(12345678901LL);
        switch (which) {
        case 0: api->searchAppWish(); break;
        // The second constructor argument marks the parameter as null: its name is sent with
        // nothing after the equals sign, and the 1 does not appear.
        case 1: api->searchAppWish(ToluClientOptionalParam<qint32>(1, true), 20); break;
        case 2: api->listAppDeliverInfos(ToluClientPagination(), sortBy("create_time", "desc")); break;
        case 3: api->listApps(full, ToluClientFieldSort()); break;
        case 4: api->listAppWish(ToluClientPagination(), sortBy("a&b=c", "desc")); break;
        case 5: api->search("a/b", ToluClientPagination()); break;
        case 6: api->downloadYml("a/b"); break;
        }
        QVERIFY(settle(api.get()));
        QCOMPARE(m_server.requests().size(), 1);
        const HttpFixture::Request request = m_server.requests().first();
        QString sent = request.path;
        // A null query means that the address had no question mark. An empty one still adds it, so
        // the two cases remain distinguishable in the comparison.
        if (!request.query.isNull())
            sent += QLatin1Char('?') + request.query;
        // At most one separator is removed, and only at the very end, so a doubled one would still
        // fail the comparison.
        if (which == 3 || which == 5) // an empty record still writes its separator
            sent.remove(QRegularExpression("[&?]$"));
        QCOMPARE(sent, target);
    }

    void serverConfigurations()
    {
        // The variable in braces is replaced by its default, "stable", as long as that is among
        // the allowed values.
        ToluClientServerConfiguration config(QUrl("/api/{channel}/"), "d",
                                             {{"channel", ToluClientServerVariable("stable", {"stable", "beta"})}});
        QCOMPARE(config.URL(), QStringLiteral("/api/stable/"));
        // A known variable with a value outside its list gives -2 and an unknown variable gives
        // -1. Neither call changes anything, as the address checked further down is still built
        // from "stable".
        QCOMPARE(config.setDefaultValue("channel", "nightly"), -2);
        QCOMPARE(config.setDefaultValue("flavour", "beta"), -1);
        // Narrowing the list to "beta" leaves the default outside it: the address becomes empty
        // and a warning is given. An empty list, set a few lines on, means no restriction, and
        // "stable" is accepted again.
        config.variables["channel"].enumValues = {"beta"};
        QTest::ignoreMessage(QtWarningMsg, "The variable channel in the server URL has invalid value stable.");
        QCOMPARE(config.URL(), QString());
        config.variables["channel"].enumValues.clear();
        QCOMPARE(config.URL(), QStringLiteral("/api/stable/"));

        ToluClientDefaultApi api;
        // Configuration 0 exists but has no variable "any", which gives -1; index 9 is beyond the
        // configurations of the operation, which gives -3.
        QCOMPARE(api.setDefaultServerValue(0, "search", "any", "x"), -1);
        QCOMPARE(api.setDefaultServerValue(9, "search", "any", "x"), -3);
        QCOMPARE(api.addServerConfiguration("nope", QUrl("https://a.test")), -1);
        // The result is the index of the new entry. It is 1 because the operation already has a
        // configuration at index 0.
        QCOMPARE(api.addServerConfiguration("listApps", QUrl("https://a.test")), 1);
        // An index that is too high, a negative one and an unknown operation. There is no result
        // to compare, so what is tested is that the calls return.
        api.setServerIndex("listApps", 5);
        api.setServerIndex("listApps", -1);
        api.setServerIndex("nope", 0);

        // The last argument is the explode flag. It changes the answer for deepObject from "none"
        // to "&", while form with the flag set repeats the parameter's name: "&p=".
        QCOMPARE(api.getParamStyleDelimiter("deepObject", "p", false), QStringLiteral("none"));
        QCOMPARE(api.getParamStyleDelimiter("deepObject", "p", true), QStringLiteral("&"));
        QCOMPARE(api.getParamStyleDelimiter("form", "p", true), QStringLiteral("&p="));
        QCOMPARE(api.getParamStyleDelimiter("pipeDelimited", "p", false), QStringLiteral("|"));
        // Style names are matched by case: "Form" is not a known style and gives "none", whereas
        // "simple" is known and has an empty prefix.
        QCOMPARE(api.getParamStylePrefix("Form"), QStringLiteral("none"));
        QCOMPARE(api.getParamStylePrefix("simple"), QString());

        QTest::ignoreMessage(QtDebugMsg, "No Oauth method set!");
        api.tokenAvailable();
    }

    // Where the factory points the operations. Requests to any other server go through
    // the loopback server as a proxy, so none leaves the machine: it sees the host.
    void baseUrls_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("seen");
        // The port is known here because initTestCase() has started the server before any data
        // function runs.
        const QString local = QStringLiteral("http://127.0.0.1:%1").arg(m_server.port());
        // For an https address the client asks the proxy for a tunnel with "CONNECT host:443", and
        // the server records that target as the path. The row thus shows which host was chosen
        // without contacting it.
        const QString builtin = QUrl(ToluHttpClient::builtinServer).host() + ":443";
        QTest::newRow("none") << QString() << QString() << builtin;
        QTest::newRow("loopback") << local << "^Using test server:  \"" + QRegularExpression::escape(local) + "\"$"
                                  << "/tolu/client/categories";
        // The double slash of "<base>/" + "/tolu/..." is sent as one.
        QTest::newRow("trailing slash") << local + "/" << "^Using test server: " << "/tolu/client/categories";
        // Plain http is accepted for the loopback address above but refused for another host, and
        // the factory then falls back to the built-in server. The same goes for a scheme such as
        // file.
        QTest::newRow("plain http elsewhere") << "http://catalogue.example.com" << "^Refusing the catalogue server"
                                              << builtin;
        QTest::newRow("other scheme") << "file:///etc" << "^Refusing the catalogue server" << builtin;
    }
    void baseUrls()
    {
        QFETCH(QString, setting);
        QFETCH(QString, warning);
        QFETCH(QString, seen);
        appSettings()->setOption("client.base_url.", setting);
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        // Called without an address, the factory takes it from the setting, which is cleared right
        // after so that a failing check cannot leave it behind.
        std::unique_ptr<ToluClientDefaultApi> api(ToluHttpClient::createApi());
        appSettings()->setOption("client.base_url.", QString());

        QNetworkAccessManager manager;
        // A "seen" value that starts with a slash is a path on the loopback server, reached
        // directly; any other value is a host and port, which only a proxied request produces.
        if (!seen.startsWith(QLatin1Char('/'))) // not the loopback server itself
            manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_server.port()));
        api->setNetworkAccessManager(&manager);
        m_server.clearRequests();
        api->getCategories();
        QVERIFY(settle(api.get()));
        QCOMPARE(m_server.requests().size(), 1);
        QCOMPARE(m_server.requests().first().path, seen);
    }

    void responseLog()
    {
        // The category has to be enabled before the client is made, because the logger is attached
        // at creation. The second client, made with the category off, has none, while the first
        // keeps its own.
        QLoggingCategory::setFilterRules(QStringLiteral("tolu.http.debug=true"));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^default headers:\\nX-TOLU-Arch: "));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Using test server: "));
        auto api = newApi();
        // Set up after the client exists and before the call, so the message can only come from
        // this reply.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Response for +getCategoriesSignalFull +:\\n \\{\"result\""));
        api->getCategories();
        QVERIFY(settle(api.get()));
        QLoggingCategory::setFilterRules(QStringLiteral("tolu.http.debug=false"));
        QCOMPARE(api->findChildren<ToluHttpClient::ToluClientApiLogger *>().size(), 1);
        auto quiet = newApi();
        QVERIFY(quiet->findChildren<ToluHttpClient::ToluClientApiLogger *>().isEmpty());
    }

    // One authorization-code run: the browser opens the authorization page (a stand-in
    // "xdg-open" records it), the redirect comes back to the loopback listener, and only
    // the one with the state that was sent leads to the code exchange.
    void oauthAuthorizationCode()
    {
        const QString opened = m_tmp.filePath("opened-url");
        // This directory is put in front of PATH, so the script in it is found before a real
        // xdg-open.
        const QString bin = m_tmp.filePath("bin");
        QVERIFY(QDir().mkpath(bin));
        QFile script(bin + "/xdg-open");
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The address as one line: the file exists as soon as the shell opens it, and holds
        // the whole address only once its line ends.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + opened.toUtf8() + "'\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.toUtf8() + ':' + path);
        const auto restorePath = qScopeGuard([path] { qputenv("PATH", path); });

        // Listening without a port lets the system pick a free one. The probe must be closed
        // before the flow starts, or the flow could not bind to the same port.
        QTcpServer probe; // a free port for the redirect
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        const QString redirect = QStringLiteral("http://127.0.0.1:%1/cb").arg(port);
        m_server.serve("/oauth/token",
                       R"({"access_token":"tok","expires_in":3600,"scope":"read write","token_type":"bearer"})",
                       "application/json");

        OauthCode flow;
        // The state "s&1" and the secret "se cret" hold characters that must be escaped, so a
        // value pasted in raw would break the query or the form checked below.
        flow.configure(m_server.url("/oauth/authorize"), m_server.url("/oauth/token"), "read write", "s&1", redirect,
                       "kwb", "se cret");
        flow.connectFlow();
        QSignalSpy received(&flow, &OauthBase::tokenReceived);
        // Stands for a request that found no token. The listener must already be up when the emit
        // returns, since the browser may answer at any time.
        emit flow.authenticationNeeded();
        QVERIFY(flow.replyServer.isListening());
        // Bound to the loopback address only, so that other machines cannot deliver a redirect.
        QCOMPARE(flow.replyServer.serverAddress(), QHostAddress(QHostAddress::LocalHost));
        // The newline at the end comes from the script's printf and shows that the whole address
        // was written before it was read.
        QCOMPARE(QString::fromUtf8(KwbTest::waitForFileEnd(opened)),
                 m_server.url("/oauth/authorize").toString() + "?scope=read%20write&response_type=code&state=s%261"
                     + "&redirect_uri=" + QUrl::toPercentEncoding(redirect) + "&client_id=kwb\n");

        QNetworkAccessManager browser;
        // Plays the browser that follows the redirect. Both visits get the same closing page, so
        // the page does not tell whether the code was accepted.
        auto visit = [&](const QString &query) {
            QNetworkReply *reply = browser.get(QNetworkRequest(QUrl(redirect + query)));
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 60000);
            QVERIFY(reply->readAll().contains("You can close this window now!"));
            reply->deleteLater();
        };
        QTest::ignoreMessage(QtWarningMsg, "Ignoring an authorization redirect with an unknown state");
        visit("?code=forged&state=other");
        // The listener decodes these to the code "c/1" and the state "s&1", which is the state
        // that was sent. The code is escaped again, as c%2F1, in the form for the exchange.
        visit("?code=c%2F1&state=s%261");
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 60000);
        // One exchange after two visits: the code "forged" was never passed on.
        QCOMPARE(m_server.requestCount("/oauth/token"), 1);
        const QByteArray form = m_server.requests().last().body;
        QCOMPARE(form, "grant_type=authorization_code&client_id=kwb&client_secret=se%20cret&code=c%2F1&redirect_uri="
                           + QUrl::toPercentEncoding(redirect));
        // Tokens are kept under their scope text, so the same text finds this one and "other" gets
        // an invalid token.
        const OauthAccessToken token = flow.tokenForScope("read write");
        QVERIFY(token.isValid());
        QCOMPARE(token.accessToken, QStringLiteral("tok"));
        QVERIFY(!flow.tokenForScope("other").isValid());
        QVERIFY(!flow.replyServer.isListening()); // stopped once the token came
    }

    // The listener is up before the browser is sent to the authorization page; when its
    // port is held by another program the page is not opened at all (the redirect with
    // the code would go to that program).
    void oauthListensBeforeBrowser()
    {
        const QString opened = m_tmp.filePath("opened-urls");
        const QString bin = m_tmp.filePath("bin-append");
        QVERIFY(QDir().mkpath(bin));
        QFile script(bin + "/xdg-open");
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Appends with >> where the other test's script overwrites, so each opened page leaves a
        // line and they can be counted.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.toUtf8() + "'\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.toUtf8() + ':' + path);
        const auto restorePath = qScopeGuard([path] { qputenv("PATH", path); });
        // A missing file reads as empty, which here means that the browser has not been started.
        auto pagesOpened = [&] {
            QFile log(opened);
            return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        };

        QTcpServer holder; // another program on the redirect's port
        QVERIFY(holder.listen(QHostAddress::LocalHost));
        OauthCode heldPort;
        heldPort.configure(m_server.url("/oauth/authorize"), m_server.url("/oauth/token"), "read", "taken",
                        QStringLiteral("http://127.0.0.1:%1/cb").arg(holder.serverPort()), "kwb", "secret");
        heldPort.connectFlow();
        // The failed start is reported only as a debug message; requiring it shows that the flow
        // did try the held port.
        QTest::ignoreMessage(QtDebugMsg, "Server could not start");
        emit heldPort.authenticationNeeded();
        QVERIFY(!heldPort.replyServer.isListening());
        // A browser started for it would run by now, or have written its page already.
        QTRY_VERIFY_WITH_TIMEOUT(!KwbTest::programRuns(script.fileName()), 60000);
        // This is meaningful only after the wait above: checked earlier, a script still starting
        // up would look the same as one never started.
        QCOMPARE(pagesOpened(), QByteArray());

        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        OauthCode freePort;
        freePort.configure(m_server.url("/oauth/authorize"), m_server.url("/oauth/token"), "read", "free",
                       QStringLiteral("http://127.0.0.1:%1/cb").arg(port), "kwb", "secret");
        freePort.connectFlow();
        emit freePort.authenticationNeeded();
        QVERIFY(freePort.replyServer.isListening());
        KwbTest::waitForFileEnd(opened);
        QTRY_VERIFY_WITH_TIMEOUT(!KwbTest::programRuns(script.fileName()), 60000);
        // The trailing newline is trimmed first, because splitting "address\n" would give two
        // items, the second one empty, and the count would be wrong.
        const QList<QByteArray> pages = pagesOpened().trimmed().split('\n');
        QCOMPARE(pages.size(), 1);
        // The two flows use the states "taken" and "free", so this shows that the single page
        // belongs to the flow whose listener was up.
        QVERIFY(pages.first().contains("state=free"));
    }

    // A connection to the redirect listener that never sends its request is dropped
    // after a while, as is one that stops in the middle of its request line.
    void oauthDropsIdleConnections()
    {
        ReplyServer server;
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // The listener gets a port that was just free; the probe is closed before start() so that
        // it can be bound.
        server.setPort(probe.serverPort());
        probe.close();
        server.start();
        QVERIFY(server.isListening());
        QTcpSocket idle;
        QTcpSocket partial;
        // Both sockets have to be connected first: a new QTcpSocket is already in the unconnected
        // state, and the waits below would succeed at once.
        for (QTcpSocket *socket : {&idle, &partial}) {
            socket->connectToHost(QHostAddress::LocalHost, server.serverPort());
            QVERIFY(socket->waitForConnected(10000));
        }
        // There is no line end, so the request line never becomes complete. This shows that having
        // sent some bytes does not keep a connection open for good.
        partial.write("GET /?state=");
        QVERIFY(partial.waitForBytesWritten(10000));
        QTRY_VERIFY_WITH_TIMEOUT(idle.state() == QAbstractSocket::UnconnectedState, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(partial.state() == QAbstractSocket::UnconnectedState, 60000);
        // The server's side must let go as well: its sockets are its children, and any left over
        // would pile up with each idle connection.
        QTRY_VERIFY_WITH_TIMEOUT(server.findChildren<QTcpSocket *>().isEmpty(), 10000);
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop the network code needs
// without a display. The .moc file is included below because the classes with Q_OBJECT are defined
// in this source and not in a header.
QTEST_GUILESS_MAIN(tst_CatalogueApi)
#include "tst_catalogueapi.moc"
