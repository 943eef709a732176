#pragma once

#include "httpfixture.h"

#include <QJsonObject>

// The feedback service and its upload storage on the loopback interface (HttpFixture):
// issue types, reports and ratings answer {"status": 200, ...}; every upload-information
// request gets an address "/upload/<n>" of its own and the key "key-<n>", and the PUT to
// that address is stored. A test changes single answers with serve()/setDelay().
//
//   FeedbackServer server;
//   QVERIFY(server.start());
//   appSettings()->setOption("feedback.cfg.base_url", server.baseUrl());
class FeedbackServer : public HttpFixture
{
    Q_OBJECT

public:
    explicit FeedbackServer(QObject *parent = nullptr);

    bool start();
    // The default answers of the service paths again, without delay.
    void serveDefaults();
    // "http://127.0.0.1:<port>/prod-api/store-common-report"
    QString baseUrl() const;
    // The path of a service path under the base address.
    static QString path(const QString &servicePath);

    // Upload-information requests for files with this suffix answer with a storage
    // address that fails (500).
    void setFailingSuffix(const QString &suffix) { m_failingSuffix = suffix; }
    // Storage addresses for files with this suffix hold their answer until releaseHeld().
    void setHeldSuffix(const QString &suffix) { m_heldSuffix = suffix; }
    // The upload-information reply instead of the generated one (empty: generated).
    void setUploadInfoReply(const QByteArray &reply) { m_uploadInfoReply = reply; }

    // The stored uploads, in order: PUT requests to "/upload/<n>".
    QList<Request> uploads() const;
    // The JSON body of the last request to a path.
    QJsonObject lastJson(const QString &path) const;

private:
    void onRequest(const QString &path);

    int m_next = 0;
    QString m_failingSuffix;
    QString m_heldSuffix;
    QByteArray m_uploadInfoReply;
};
