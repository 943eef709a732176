#pragma once

#include "httpfixture.h"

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
};
