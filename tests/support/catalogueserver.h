#pragma once

#include "httpfixture.h"

#include <QJsonObject>
#include <QList>
#include <QUrlQuery>

// The catalogue server on the loopback interface: answers the fifteen operations under
// "/tolu/client/" with the reply files of tests/support/catalogue/ and records every
// request (HttpFixture). A test changes single answers with serve()/setHeaders().
//
//   CatalogueServer server;
//   QVERIFY(server.start());
//   auto *api = ToluHttpClient::createApi(server.baseUrl());
//   api->getCategories();      // categories.json
//
// The install script of the application "notepad-1" (appinfo.json) comes as the
// attachment "notepad.yml" of "/tolu/client/downloadYml/notepad-1".
class CatalogueServer : public HttpFixture
{
    Q_OBJECT

public:
    explicit CatalogueServer(QObject *parent = nullptr);

    // Listens on 127.0.0.1 at a free port and serves the reply files.
    bool start();
    // "http://127.0.0.1:<port>", the base of every operation's path.
    QString baseUrl() const;

    // The contents of a reply file of tests/support/catalogue/.
    static QByteArray replyFile(const QString &name);

    // The community lists answered from records instead of the reply files: the delivery
    // list and search, and the wish list and search, answer page by page ("pageIndex",
    // "pageSize") from these records, sorted by the requested "field" (snake case of a
    // record key, such as "create_time") and "sort" ("asc"/"desc"), and the searches keep
    // the records whose "appName" contains the "keyword" (wishes: "appName") in any case.
    void setDeliveries(const QList<QJsonObject> &records);
    void setWishes(const QList<QJsonObject> &records);
    QList<QJsonObject> wishes() const { return m_wishes; }
    // While wishes are set, a support change ("likeStatus" 1 or 2) of a known wish changes
    // its "hot" and "isLike" as the server would.

    // Checks the signed requests (upload, wish, delivery) against this secret, computed
    // here independently of the program: SHA-256 of the sorted "key" + value pairs (strings
    // as they are, numbers as %.16g, arrays as compact JSON, empty and other values and the
    // "sign" left out) followed by the secret. A request without a matching "sign" is
    // answered with 403 and counted.
    void setSigningSecret(const QString &secret) { m_secret = secret; }
    int badSignatures() const { return m_badSignatures; }
    static QString expectedSign(const QJsonObject &params, const QString &secret);

    // The JSON body and the query of the last request to a path (empty when none).
    QJsonObject lastJson(const QString &path) const;
    QUrlQuery lastQuery(const QString &path) const;
    // The requests to one path, in order.
    QList<Request> requestsTo(const QString &path) const;

    // Answers every later upload with a storage key of its own made from the uploaded
    // file's name: "icon/<n>-<name>" for an image, "yml/<n>-<name>" for anything else.
    // Off: uploads get "upload.json" again.
    void serveUploadKeysByType(bool on = true);

    // A catalogue of `count` made-up applications in place of the reply files of
    // "/tolu/client/apps" and "/tolu/client/search": each request gets the page it asks
    // for ("pageIndex", "pageSize"); a search keeps the applications whose name contains
    // the keyword. Application n (from 1) is "App n" with app id 1000 + n, app info id
    // "gen-n" and the icon "/icon/n.png" of this server, a small PNG picture. A count of 0
    // gives those two paths back to serve().
    void serveGeneratedCatalogue(int count);
    // The reply of one page of such a catalogue.
    QByteArray generatedPage(int pageIndex, int pageSize, const QString &keyword = QString()) const;
    // How many icon requests ("/icon/...") came in; with a tag, only those of the tag.
    int iconRequestCount() const;
    // Gives the icons of the made-up catalogue's later pages addresses of their own
    // ("/icon/n.png?tag=<tag>"; empty: none): requests of earlier addresses still on their
    // way are not counted as this tag's.
    void tagIcons(const QString &tag) { m_iconTag = tag; }

private:
    void onRequest(const QString &path);
    QByteArray page(const QList<QJsonObject> &records, const QUrlQuery &query, const QString &keywordKey,
                    bool search) const;
    bool checkSign(const Request &request);

    QList<QJsonObject> m_deliveries;
    QList<QJsonObject> m_wishes;
    bool m_recordLists = false;
    QString m_secret;
    int m_badSignatures = 0;
    bool m_uploadKeysByType = false;
    int m_uploads = 0;
    int m_generatedCount = 0;
    QString m_iconTag;
};
