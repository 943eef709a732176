#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace OpenAPI {

// An OAuth 2.0 access token, valid until validUntil (seconds since the epoch).
class OauthAccessToken
{
public:
    OauthAccessToken(); // empty, already expired
    OauthAccessToken(const QString &accessToken, qint64 lifetimeSeconds, const QString &scope,
                     const QString &tokenType);

    bool isValid() const;

    QString accessToken;
    qint64 validUntil = 0;
    QString scope;
    QString tokenType;
};

// Listens on the loopback address for the authorization server's redirect and hands its
// query parameters on. It answers every request with a small page that sends a URL
// fragment (the implicit flow's token) back as a query. A connection that sends no
// request line within ten seconds is dropped.
class ReplyServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit ReplyServer(QObject *parent = nullptr);

    // The port start() listens on; 9999 unless set.
    void setPort(quint16 port) { m_port = port; }

Q_SIGNALS:
    void dataReceived(QMap<QString, QString> response);

public Q_SLOTS:
    void onConnected();
    void read();
    void start();
    void stop();

private:
    quint16 m_port = 9999;
};

// What every flow shares: the stored tokens by scope and the flow's configuration.
class OauthBase : public QObject
{
    Q_OBJECT

public:
    explicit OauthBase(QObject *parent = nullptr);
    ~OauthBase() override;

    virtual void connectFlow() = 0;
    virtual void disconnectFlow() = 0;

    // The stored token of the scope, or an expired one.
    OauthAccessToken tokenForScope(const QString &scope) const;
    void storeToken(const OauthAccessToken &token);
    void dropToken(const QString &scope);

Q_SIGNALS:
    void authenticationNeeded();
    void tokenReceived();

public Q_SLOTS:
    virtual void authenticationNeededCallback() = 0;
    void onFinish(QNetworkReply *rep);

protected:
    // POSTs the pairs as an URL-encoded form to the token URL; the reply goes to onFinish.
    void requestToken(const QList<QPair<QString, QString>> &pairs);
    // Listens for the redirect, then opens the authorization page of a browser flow; when
    // the listener cannot start, the page is not opened.
    void openAuthorizationPage(const QString &responseType, ReplyServer &server);
    // True when the redirect carries the state this flow sent.
    bool acceptsRedirect(const QMap<QString, QString> &response) const;

    QMap<QString, OauthAccessToken> m_tokens;
    QNetworkAccessManager *m_manager = nullptr;

public:
    QUrl authorizationUrl;
    QUrl tokenUrl;
    QString scope;
    QString accessType;
    QString state;
    QString redirectUri;
    QString clientId;
    QString clientSecret;
};

// Authorization code: the browser, the redirect with a code, then the code exchange.
class OauthCode : public OauthBase
{
    Q_OBJECT

public:
    explicit OauthCode(QObject *parent = nullptr);
    void configure(const QUrl &authorizationUrl, const QUrl &tokenUrl, const QString &scope,
                   const QString &state, const QString &redirectUri, const QString &clientId,
                   const QString &clientSecret, const QString &accessType = QString());
    void connectFlow() override;
    void disconnectFlow() override;

    ReplyServer replyServer;

public Q_SLOTS:
    void authenticationNeededCallback() override;
    void onVerificationReceived(QMap<QString, QString> response);
};

// Implicit: the browser, then the token in the redirect.
class OauthImplicit : public OauthBase
{
    Q_OBJECT

public:
    explicit OauthImplicit(QObject *parent = nullptr);
    void configure(const QUrl &authorizationUrl, const QString &scope, const QString &state,
                   const QString &redirectUri, const QString &clientId, const QString &accessType = QString());
    void connectFlow() override;
    void disconnectFlow() override;

    ReplyServer replyServer;

public Q_SLOTS:
    void authenticationNeededCallback() override;
    void ImplicitTokenReceived(QMap<QString, QString> response);
};

// Client credentials: one POST to the token URL.
class OauthCredentials : public OauthBase
{
    Q_OBJECT

public:
    explicit OauthCredentials(QObject *parent = nullptr);
    void configure(const QUrl &tokenUrl, const QString &scope, const QString &clientId,
                   const QString &clientSecret);
    void connectFlow() override;
    void disconnectFlow() override;

public Q_SLOTS:
    void authenticationNeededCallback() override;
};

// Resource owner password: one POST to the token URL with the user's name and password.
class OauthPassword : public OauthBase
{
    Q_OBJECT

public:
    explicit OauthPassword(QObject *parent = nullptr);
    void configure(const QUrl &tokenUrl, const QString &scope, const QString &clientId,
                   const QString &clientSecret, const QString &userName, const QString &password);
    void connectFlow() override;
    void disconnectFlow() override;

    QString userName;
    QString password;

public Q_SLOTS:
    void authenticationNeededCallback() override;
};

} // namespace OpenAPI
