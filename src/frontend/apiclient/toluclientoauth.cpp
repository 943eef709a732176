/*
 * Obtains OAuth 2.0 access tokens by four flows and keeps them by scope. A flow needs configure()
 * and connectFlow() first and then starts when authenticationNeeded is emitted. The two browser
 * flows open the authorization page while ReplyServer waits for the redirect, which must carry the
 * flow's own state. The code, client credentials and password flows POST a form and read the token
 * from the JSON reply in onFinish; the implicit flow finds it in the redirect. Success ends in
 * storeToken(), whose tokenReceived also closes the listener of a browser flow.
 */
#include "toluclientoauth.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

namespace OpenAPI {

namespace {

// Token replies and redirect requests are small; anything beyond these is cut off.
constexpr qint64 maxTokenReply = 1024 * 1024;
constexpr qint64 maxRequestLine = 8 * 1024;
// A connection that has not sent its request line by then is dropped: a browser sends it
// at once, and an idle connection would otherwise stay open for as long as the listener.
constexpr int idleConnectionMs = 10000;

// Whole seconds, the unit of expires_in, so a lifetime can be added without conversion.
qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

// For single values, not whole URLs: "read write" becomes "read%20write", and an "&" or "+" in a
// secret cannot split the form or turn into a space.
QByteArray encode(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

// No Content-Length is given, so the browser takes the closing of the connection as the end of the
// page. A browser never sends the fragment to a server, hence the script that repeats it as a
// query in a second request.
const char replyPage[] = "HTTP/1.0 200 Ok\r\nContent-Type: text/html; charset=\"utf-8\"\r\n\r\n"
                         "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Signed in</title>"
                         "<script>window.onload = function () {"
                         " var fragment = window.location.hash.substring(1);"
                         " if (fragment !== \"\") {"
                         "  var request = new XMLHttpRequest();"
                         "  request.open(\"GET\", \"/?\" + fragment, true);"
                         "  request.send(null);"
                         " }"
                         "};</script></head>"
                         "<body><h1>You can close this window now!</h1></body></html>";

} // namespace

// One second in the past, so isValid() is false from the start.
OauthAccessToken::OauthAccessToken()
    : validUntil(now() - 1)
{
}

OauthAccessToken::OauthAccessToken(const QString &accessToken, qint64 lifetimeSeconds, const QString &scope,
                                   const QString &tokenType)
    : accessToken(accessToken)
    , validUntil(now() + lifetimeSeconds)
    , scope(scope)
    , tokenType(tokenType)
{
}

// The end itself is excluded: a token made at second 1000 with a lifetime of 3600 is valid up to
// 4599 and expired at 4600. A lifetime of 0 is never valid.
bool OauthAccessToken::isValid() const
{
    return now() < validUntil;
}

// ---- redirect listener ----

ReplyServer::ReplyServer(QObject *parent)
    : QTcpServer(parent)
{
    connect(this, &QTcpServer::newConnection, this, &ReplyServer::onConnected);
}

void ReplyServer::start()
{
    // The loopback address only: the redirect comes from the user's own browser.
    if (!listen(QHostAddress::LocalHost, m_port))
        qDebug() << "Server could not start";
    else
        qDebug() << "Server started!";
}

void ReplyServer::stop()
{
    qDebug() << "Stopping the Server...";
    close();
}

void ReplyServer::onConnected()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, &ReplyServer::read, Qt::UniqueConnection);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The socket is the timer's context, so nothing runs if it has been deleted before. The
        // timer is not cancelled by a request and also ends a connection that is still closing by
        // then.
        QTimer::singleShot(idleConnectionMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
    }
}

void ReplyServer::read()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket) {
        qDebug() << "No socket available";
        return;
    }
    // The line may arrive in pieces, and readyRead calls again for each one. The size limit ends
    // the waiting for a sender that never finishes its line.
    if (!socket->canReadLine() && socket->bytesAvailable() < maxRequestLine)
        return; // the request line is not complete yet
    qDebug() << "Socket connected";
    // The headers after the request line may raise readyRead again; without this the same
    // connection would be answered twice.
    disconnect(socket, &QTcpSocket::readyRead, this, &ReplyServer::read);
    socket->write(replyPage);

    // What remains of "GET /?state=abc&code=xyz HTTP/1.1" is "/?state=abc&code=xyz", which gives
    // the entries state=abc and code=xyz.
    QString line = QString::fromUtf8(socket->readLine(maxRequestLine));
    line.remove(QStringLiteral("GET")).remove(QStringLiteral("HTTP/1.1")).remove(QStringLiteral("\r\n"));
    line.remove(QLatin1Char(' '));
    const QUrlQuery query(QUrl(line).query());
    QMap<QString, QString> response;
    for (const auto &item : query.queryItems(QUrl::FullyDecoded))
        response.insert(item.first.trimmed(), item.second.trimmed());

    // The page is sent off before dataReceived is emitted, because a receiver may store a token
    // and thereby stop the listener within that call. Requests without a state, such as one for an
    // icon or the first implicit redirect with its fragment held back, get the page but are not
    // passed on.
    socket->flush();
    socket->disconnectFromHost();
    if (response.contains(QStringLiteral("state")))
        emit dataReceived(response);
}

// ---- flows ----

OauthBase::OauthBase(QObject *parent)
    : QObject(parent)
{
}

OauthBase::~OauthBase() = default;

// An unknown scope yields a default token, which is expired, so callers need only test isValid().
// The scope text must match as a whole.
OauthAccessToken OauthBase::tokenForScope(const QString &scope) const
{
    return m_tokens.value(scope);
}

void OauthBase::storeToken(const OauthAccessToken &token)
{
    // Inserted before the signal, so that a receiver already finds the token; an older one of the
    // same scope is replaced.
    m_tokens.insert(token.scope, token);
    emit tokenReceived();
}

void OauthBase::dropToken(const QString &scope)
{
    m_tokens.remove(scope);
}

// Returns at once; the outcome shows only in onFinish. Just the values are encoded, so the names
// in the pairs must be plain form names.
void OauthBase::requestToken(const QList<QPair<QString, QString>> &pairs)
{
    QByteArrayList fields;
    for (const auto &pair : pairs)
        fields.append(pair.first.toUtf8() + '=' + encode(pair.second));
    QNetworkRequest request(tokenUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // Made on first use and connected once; a connection per request would run onFinish several
    // times for one reply.
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        connect(m_manager, &QNetworkAccessManager::finished, this, &OauthBase::onFinish);
    }
    m_manager->post(request, fields.join('&'));
}

void OauthBase::onFinish(QNetworkReply *rep)
{
    // Deletion waits for the event loop, so the reply can still be read below.
    rep->deleteLater();
    // A reply that is cut off or is not JSON parses to an empty object, so it has no access token
    // and is refused below.
    const QJsonObject reply = QJsonDocument::fromJson(rep->read(maxTokenReply)).object();
    const QString accessToken = reply.value(QStringLiteral("access_token")).toString();
    if (rep->error() != QNetworkReply::NoError || accessToken.isEmpty()) {
        // A refused request stores nothing, so it cannot pass for a received token.
        qWarning() << "Token request failed:" << rep->errorString();
        return;
    }
    // A missing or non-numeric expires_in becomes 0, which makes the stored token expired at once.
    storeToken(OauthAccessToken(accessToken, reply.value(QStringLiteral("expires_in")).toInt(),
                                reply.value(QStringLiteral("scope")).toString(),
                                reply.value(QStringLiteral("token_type")).toString()));
}

void OauthBase::openAuthorizationPage(const QString &responseType, ReplyServer &server)
{
    // A generated state is kept in the member, since acceptsRedirect() later compares the redirect
    // with it.
    if (state.isEmpty())
        state = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The query is started here, so authorizationUrl must not have one of its own.
    QByteArray url = authorizationUrl.toEncoded() + "?scope=" + encode(scope);
    if (!accessType.isEmpty())
        url += "&access_type=" + encode(accessType);
    url += "&response_type=" + encode(responseType) + "&state=" + encode(state)
        + "&redirect_uri=" + encode(redirectUri) + "&client_id=" + encode(clientId);
    // The listener first: the browser may come back at once, and when the port cannot be
    // had the redirect would go to whatever holds it.
    server.setPort(static_cast<quint16>(QUrl(redirectUri).port(9999)));
    // start() returns nothing, so the listener is asked instead. If it still listens from an
    // earlier attempt, listen() fails but the page is opened again all the same.
    server.start();
    if (!server.isListening())
        return;
    QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromUtf8(url)});
}

// An empty state of its own is refused first: a missing entry reads as empty text too, and the two
// would otherwise match before any page was opened.
bool OauthBase::acceptsRedirect(const QMap<QString, QString> &response) const
{
    if (!state.isEmpty() && response.value(QStringLiteral("state")) == state)
        return true;
    qWarning() << "Ignoring an authorization redirect with an unknown state";
    return false;
}

OauthCode::OauthCode(QObject *parent)
    : OauthBase(parent)
{
}

// An empty state is filled in when the page is opened. Changing the state while the browser is out
// makes the pending redirect be refused.
void OauthCode::configure(const QUrl &authorizationUrl, const QUrl &tokenUrl, const QString &scope,
                          const QString &state, const QString &redirectUri, const QString &clientId,
                          const QString &clientSecret, const QString &accessType)
{
    this->authorizationUrl = authorizationUrl;
    this->tokenUrl = tokenUrl;
    this->scope = scope;
    this->state = state;
    this->redirectUri = redirectUri;
    this->clientId = clientId;
    this->clientSecret = clientSecret;
    this->accessType = accessType;
}

// Call it once per flow, as a second call would double the connections and so the requests. Only a
// stored token stops the listener; a redirect with a foreign state leaves it waiting for the real
// one.
void OauthCode::connectFlow()
{
    connect(&replyServer, &ReplyServer::dataReceived, this, &OauthCode::onVerificationReceived);
    connect(this, &OauthBase::authenticationNeeded, this, &OauthCode::authenticationNeededCallback);
    connect(this, &OauthBase::tokenReceived, &replyServer, &ReplyServer::stop);
}

void OauthCode::disconnectFlow()
{
    disconnect();
    replyServer.disconnect();
}

void OauthCode::authenticationNeededCallback()
{
    openAuthorizationPage(QStringLiteral("code"), replyServer);
}

void OauthCode::onVerificationReceived(QMap<QString, QString> response)
{
    if (!acceptsRedirect(response))
        return;
    // The server compares redirect_uri with the one sent for the page, so both come from the same
    // member.
    requestToken({{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                  {QStringLiteral("client_id"), clientId},
                  {QStringLiteral("client_secret"), clientSecret},
                  {QStringLiteral("code"), response.value(QStringLiteral("code"))},
                  {QStringLiteral("redirect_uri"), redirectUri}});
}

OauthImplicit::OauthImplicit(QObject *parent)
    : OauthBase(parent)
{
}

// Takes no token URL or client secret, because this flow makes no POST.
void OauthImplicit::configure(const QUrl &authorizationUrl, const QString &scope, const QString &state,
                              const QString &redirectUri, const QString &clientId, const QString &accessType)
{
    this->authorizationUrl = authorizationUrl;
    this->scope = scope;
    this->state = state;
    this->redirectUri = redirectUri;
    this->clientId = clientId;
    this->accessType = accessType;
}

void OauthImplicit::connectFlow()
{
    connect(&replyServer, &ReplyServer::dataReceived, this, &OauthImplicit::ImplicitTokenReceived);
    connect(this, &OauthBase::authenticationNeeded, this, &OauthImplicit::authenticationNeededCallback);
    connect(this, &OauthBase::tokenReceived, &replyServer, &ReplyServer::stop);
}

void OauthImplicit::disconnectFlow()
{
    disconnect();
    replyServer.disconnect();
}

void OauthImplicit::authenticationNeededCallback()
{
    openAuthorizationPage(QStringLiteral("token"), replyServer);
}

void OauthImplicit::ImplicitTokenReceived(QMap<QString, QString> response)
{
    if (!acceptsRedirect(response))
        return;
    // The values come from a query and are text, so "3600" is converted here; text that is no
    // number gives 0, an expired token.
    storeToken(OauthAccessToken(response.value(QStringLiteral("access_token")),
                                response.value(QStringLiteral("expires_in")).toLongLong(),
                                response.value(QStringLiteral("scope")),
                                response.value(QStringLiteral("token_type"))));
}

OauthCredentials::OauthCredentials(QObject *parent)
    : OauthBase(parent)
{
}

void OauthCredentials::configure(const QUrl &tokenUrl, const QString &scope, const QString &clientId,
                                 const QString &clientSecret)
{
    this->tokenUrl = tokenUrl;
    this->scope = scope;
    this->clientId = clientId;
    this->clientSecret = clientSecret;
}

// No listener is involved: the request goes out directly and the answer arrives in onFinish.
void OauthCredentials::connectFlow()
{
    connect(this, &OauthBase::authenticationNeeded, this, &OauthCredentials::authenticationNeededCallback);
}

void OauthCredentials::disconnectFlow()
{
    // Cuts all receivers of this object's signals, including outside ones of tokenReceived. A
    // request under way still reaches onFinish, because that connection starts at the network
    // manager.
    disconnect();
}

void OauthCredentials::authenticationNeededCallback()
{
    requestToken({{QStringLiteral("grant_type"), QStringLiteral("client_credentials")},
                  {QStringLiteral("client_id"), clientId},
                  {QStringLiteral("client_secret"), clientSecret},
                  {QStringLiteral("scope"), scope}});
}

OauthPassword::OauthPassword(QObject *parent)
    : OauthBase(parent)
{
}

// The name and password stay in the members, as each later authenticationNeeded posts them again.
void OauthPassword::configure(const QUrl &tokenUrl, const QString &scope, const QString &clientId,
                              const QString &clientSecret, const QString &userName, const QString &password)
{
    this->tokenUrl = tokenUrl;
    this->scope = scope;
    this->clientId = clientId;
    this->clientSecret = clientSecret;
    this->userName = userName;
    this->password = password;
}

void OauthPassword::connectFlow()
{
    connect(this, &OauthBase::authenticationNeeded, this, &OauthPassword::authenticationNeededCallback);
}

void OauthPassword::disconnectFlow()
{
    disconnect();
}

void OauthPassword::authenticationNeededCallback()
{
    requestToken({{QStringLiteral("grant_type"), QStringLiteral("password")},
                  {QStringLiteral("username"), userName},
                  {QStringLiteral("password"), password},
                  {QStringLiteral("client_id"), clientId},
                  {QStringLiteral("client_secret"), clientSecret},
                  {QStringLiteral("scope"), scope}});
}

} // namespace OpenAPI
