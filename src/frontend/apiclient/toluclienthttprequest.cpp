/*
 * Carries out one HTTP request and collects its reply. execute() settles the body layout, builds
 * the URL, body and headers from the input and starts the transfer. The transfer then ends on one
 * of two paths: onReplyFinished() takes over error, headers and body, or abandon() cuts it off
 * after a timeout or an oversized reply. Both paths store the outcome in the worker before they
 * emit on_execution_finished, so the receiver reads it from there. A reply's content becomes
 * either responseBody or, for an attachment, a file in a temporary folder that lives as long as
 * the worker.
 */
#include "toluclienthttprequest.h"

#include <safefiles.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace OpenAPI {

namespace {

// Multipart parts and their headers must be separated by CR LF; with a bare line feed a server may
// not find the boundaries.
const QByteArray crlf = QByteArrayLiteral("\r\n");

// The largest file a request carries (the catalogue takes pictures and manifests).
constexpr qint64 maxUploadBytes = 16 * 1048576;

// Percent-encoding of the UTF-8 bytes: letters, digits and "-._~" stay.
QByteArray urlEncode(const QString &text)
{
    // A blank becomes %20 and not "+", and the separators of a form are encoded too, so a value
    // cannot split into two fields: "a b&c" gives a%20b%26c.
    return QUrl::toPercentEncoding(text);
}

// One Content-Disposition parameter: name="value", plus the RFC 5987 form name*=utf-8''...
// when the value is empty or holds anything but printable ASCII without slashes.
QByteArray encodeHeaderParameter(const QString &name, const QString &value)
{
    const QByteArray bytes = value.toLocal8Bit();
    QByteArray plain;
    bool extended = false;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // Such characters are left out of the plain form and survive only in the extended one.
        // With a UTF-8 locale, "ä.png" as filename gives filename=".png";
        // filename*=utf-8''%C3%A4%2Epng.
        if (c == '\\' || c == '/' || u < 0x20 || u > 0x7E) {
            extended = true;
        } else if (c == '"') {
            // An escaped quote keeps the value from ending early and does not need the extended
            // form.
            plain += "\\\"";
        } else {
            plain += c;
        }
    }
    if (plain.isEmpty())
        extended = true;
    const QByteArray key = name.toUtf8();
    QByteArray result = key + "=\"" + plain + '"';
    if (!extended)
        return result;
    QByteArray encoded;
    for (const char c : bytes) {
        // Plain char may be signed; without the cast the byte 0xC3 would be formatted as a
        // negative number. The padding below keeps two digits, so the byte 0x0A becomes %0A and
        // not %A.
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
            encoded += c;
        else
            encoded += '%' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
    }
    return result + "; " + key + "*=utf-8''" + encoded;
}

// Pieces of a header value split at sep, empty pieces dropped, not trimmed.
QStringList pieces(const QString &value, QChar sep)
{
    // Callers read the result with value(n), which yields an empty string when there are too few
    // pieces, so an empty or odd header needs no check of its own.
    return value.split(sep, Qt::SkipEmptyParts);
}

// An attachment name from the server as a plain file name: blanks and one pair of
// surrounding quotes dropped, only the last path component kept, control characters
// removed. Empty when nothing usable is left.
QString safeFileName(QString name)
{
    name = name.trimmed();
    // The quotes go before the path is cut; otherwise "dir/a.yml" in quotes would keep its closing
    // quote as part of the name.
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2);
    // Both slash kinds count, whatever the platform: "..\..\a.yml" becomes "a.yml", and "dir/"
    // becomes empty, which makes saveAttachment() choose a name.
    name = name.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
    name.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")));
    // Trimmed again because removing control characters can leave blanks at the ends. The check
    // below then also catches dots that were hidden behind such characters.
    name = name.trimmed();
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return name;
}

} // namespace

// Leaving the layout unset lets execute() choose it from the method, which may still change after
// construction.
ToluClientHttpRequestInput::ToluClientHttpRequestInput()
    : httpMethod(QStringLiteral("GET"))
    , bodyLayout(ToluClientHttpBodyLayout::Unset)
{
}

ToluClientHttpRequestInput::ToluClientHttpRequestInput(const QString &url, const QString &httpMethod)
    : ToluClientHttpRequestInput()
{
    this->url = url;
    this->httpMethod = httpMethod;
}

void ToluClientHttpRequestInput::addFormField(const QString &name, const QString &value)
{
    formFields.insert(name, value);
}

// Only records the part. The file is opened when execute() builds the body, so it must still be
// there by then. One recorded part is enough to make the request multipart.
void ToluClientHttpRequestInput::addFilePart(const QString &variableName, const QString &localFileName,
                                             const QString &requestFileName, const QString &mimeType)
{
    ToluClientHttpFileElement part;
    part.variableName = variableName;
    part.localFileName = localFileName;
    part.requestFileName = requestFileName;
    part.mimeType = mimeType;
    fileParts.append(part);
}

// A passed manager stays the caller's and must outlive this worker's use of it; a private one is a
// child and goes with the worker.
ToluClientHttpRequestWorker::ToluClientHttpRequestWorker(QObject *parent, QNetworkAccessManager *manager)
    : QObject(parent)
    , m_manager(manager ? manager : new QNetworkAccessManager(this))
    , m_timeoutTimer(new QTimer(this))
{
    m_timeoutTimer->setSingleShot(true);
    m_timeoutTimer->setInterval(0);
}

ToluClientHttpRequestWorker::~ToluClientHttpRequestWorker()
{
    QObject::disconnect(m_timeoutConnection);
    m_timeoutTimer->stop();
}

void ToluClientHttpRequestWorker::setTimeOut(int milliseconds)
{
    // Changing the interval of a running QTimer restarts it, and with 0 it would fire at once.
    // Dropping the connection makes that harmless, so 0 also lifts the limit from a request
    // already under way.
    m_timeoutTimer->setInterval(milliseconds);
    if (milliseconds == 0)
        QObject::disconnect(m_timeoutConnection);
}

// Has an effect only before the first attachment arrives, since the receive folder is created once
// and then kept.
void ToluClientHttpRequestWorker::setWorkingDirectory(const QString &path)
{
    if (!path.isEmpty())
        m_workingDirectory = path;
}

// An empty name returns the first file in name order, an unknown one a default element. The key is
// the name as cleaned by safeFileName(), not the text the server sent.
ToluClientHttpFileElement ToluClientHttpRequestWorker::getHttpFileElement(const QString &name)
{
    if (m_receivedFiles.isEmpty())
        return {};
    if (name.isEmpty())
        return m_receivedFiles.first();
    return m_receivedFiles.value(name);
}

// Builds the whole body in memory, fields first and files after them. The input is not const
// because a missing request file name is filled in and stays there after the call.
QByteArray ToluClientHttpRequestWorker::multipartBody(ToluClientHttpRequestInput *input,
                                                      const QByteArray &boundary) const
{
    QByteArray body;
    for (auto it = input->formFields.cbegin(); it != input->formFields.cend(); ++it) {
        body += "--" + boundary + crlf;
        body += "Content-Disposition: form-data; " + encodeHeaderParameter(QStringLiteral("name"), it.key()) + crlf;
        body += "Content-Type: text/plain" + crlf + crlf;
        body += it.value().toUtf8() + crlf;
    }
    for (ToluClientHttpFileElement &part : input->fileParts) {
        if (part.localFileName.isEmpty() || part.variableName.isEmpty())
            continue;
        const QFileInfo info(part.localFileName);
        // The file the caller named, read without waiting (a pipe at its name is no file)
        // and within a bound, and only when it has one name: what is sent is that file.
        // A link at its name is not followed: callers name the file itself (a file the
        // user chose by its resolved path), so a link swapped in after they chose it
        // never sends another file of the user's.
        QByteArray content;
        // The bound of 16777216 bytes holds for each file, not for the request. A file that is
        // refused or unreadable is left out, and the rest is still sent.
        if (SafeFiles::read(part.localFileName, maxUploadBytes, &content, SafeFiles::AnyOwner)
            != SafeFiles::Outcome::Done)
            continue;
        if (part.requestFileName.isEmpty()) {
            part.requestFileName = info.fileName();
            if (part.requestFileName.isEmpty())
                part.requestFileName = QStringLiteral("file");
        }
        body += "--" + boundary + crlf;
        body += "Content-Disposition: form-data; "
            + encodeHeaderParameter(QStringLiteral("name"), part.variableName) + "; "
            + encodeHeaderParameter(QStringLiteral("filename"), part.requestFileName) + crlf;
        if (!part.mimeType.isEmpty())
            body += "Content-Type: " + part.mimeType.toUtf8() + crlf;
        body += "Content-Transfer-Encoding: binary" + crlf + crlf;
        body += content + crlf;
    }
    body += "--" + boundary + "--";
    return body;
}

void ToluClientHttpRequestWorker::execute(ToluClientHttpRequestInput *input)
{
    responseBody.clear();
    errorType = QNetworkReply::NoError;
    errorText.clear();

    // A file forces multipart even if the caller chose another layout, as no other layout here can
    // carry it. The choice is written back into the input.
    if (!input->fileParts.isEmpty())
        input->bodyLayout = ToluClientHttpBodyLayout::Multipart;
    else if (input->bodyLayout == ToluClientHttpBodyLayout::Unset)
        input->bodyLayout = (input->httpMethod == QLatin1String("GET") || input->httpMethod == QLatin1String("HEAD"))
            ? ToluClientHttpBodyLayout::QueryString
            : ToluClientHttpBodyLayout::UrlEncodedForm;

    QByteArray body;
    QByteArray boundary;
    bool formEncoded = false;
    if (input->bodyLayout == ToluClientHttpBodyLayout::Multipart) {
        // The content is not searched for the boundary; time plus a random 32-bit number makes a
        // clash very unlikely.
        boundary = "__-----------------------" + QByteArray::number(QDateTime::currentSecsSinceEpoch())
            + QByteArray::number(QRandomGenerator::global()->generate());
        body = multipartBody(input, boundary);
    } else if (!input->formFields.isEmpty()) {
        QByteArrayList pairs;
        // Fields a=1 and b="x y" give a=1&b=x%20y. For a query string this is appended to the
        // input's own URL after a "?", so the URL must not have a query yet, and the input keeps
        // the longer URL.
        for (auto it = input->formFields.cbegin(); it != input->formFields.cend(); ++it)
            pairs.append(urlEncode(it.key()) + '=' + urlEncode(it.value()));
        const QByteArray form = pairs.join('&');
        if (input->bodyLayout == ToluClientHttpBodyLayout::QueryString)
            input->url += QLatin1Char('?') + QString::fromLatin1(form);
        else
            body = form;
        formEncoded = true;
    }
    // A raw body replaces whatever was built from fields or files; they are not combined.
    if (!input->rawBody.isEmpty()) {
        qDebug() << "got a request body";
        body = input->rawBody;
    }

    QNetworkRequest request(QUrl(input->url, QUrl::TolerantMode));
    // Redirects are followed, but never from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Set before the caller's headers, so a caller's User-Agent replaces it.
    request.setRawHeader("User-Agent", "OpenAPI-Generator/1.0.0/cpp-qt");
    for (auto it = input->headers.cbegin(); it != input->headers.cend(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    const QByteArray multipartType = "multipart/form-data; boundary=" + boundary;
    // A POST with a raw JSON text and no fields has the layout UrlEncodedForm but is not
    // formEncoded, so it lands here and gets application/json unless the caller's headers hold
    // "Content-Type" in exactly this spelling. Without any body the same POST falls to the form
    // type below.
    if (!body.isEmpty() && !formEncoded) {
        if (input->bodyLayout == ToluClientHttpBodyLayout::Multipart)
            request.setRawHeader("Content-Type", multipartType);
        else
            request.setRawHeader("Content-Type", input->headers.contains(QStringLiteral("Content-Type"))
                    ? input->headers.value(QStringLiteral("Content-Type")).toUtf8()
                    : QByteArrayLiteral("application/json"));
    } else if (input->bodyLayout == ToluClientHttpBodyLayout::UrlEncodedForm) {
        request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    } else if (input->bodyLayout == ToluClientHttpBodyLayout::Multipart) {
        request.setRawHeader("Content-Type", multipartType);
    }
    // takeBody() refuses compressed replies, so none may be asked for. Coming after the caller's
    // headers, this line wins over an Accept-Encoding among them.
    request.setRawHeader("Accept-Encoding", "identity");

    QNetworkReply *reply = nullptr;
    const QString &method = input->httpMethod;
    // QNetworkAccessManager::get() is used without a body, so a GET that has one goes out as a
    // custom request. HEAD and DELETE are sent without the body.
    if (method == QLatin1String("GET"))
        reply = body.isEmpty() ? m_manager->get(request) : m_manager->sendCustomRequest(request, "GET", body);
    else if (method == QLatin1String("POST"))
        reply = m_manager->post(request, body);
    else if (method == QLatin1String("PUT"))
        reply = m_manager->put(request, body);
    else if (method == QLatin1String("HEAD"))
        reply = m_manager->head(request);
    else if (method == QLatin1String("DELETE"))
        reply = m_manager->deleteResource(request);
    else
        reply = m_manager->sendCustomRequest(request, method.toLatin1(), body);

    // The reply now dies with the worker instead of staying with a manager that may be shared and
    // live much longer.
    reply->setParent(this);
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply](qint64 received, qint64 total) { onReplyProgress(reply, received, total); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReplyFinished(reply); });
    // The old connection is tied to an earlier reply and must go, or a timeout would abandon that
    // one too. The timer covers the whole transfer and progress does not restart it: with 30000, a
    // download that needs 40 seconds is cut off even while data flows.
    if (m_timeoutTimer->interval() > 0) {
        QObject::disconnect(m_timeoutConnection);
        m_timeoutConnection = connect(m_timeoutTimer, &QTimer::timeout, this, [this, reply] { onTimeout(reply); });
        m_timeoutTimer->start();
    }
}

void ToluClientHttpRequestWorker::onReplyProgress(QNetworkReply *reply, qint64 received, qint64 total)
{
    emit downloadProgress(received, total);
    // The total comes from the announced length and ends an oversized reply early; it is -1 when
    // the server gives none, and then the received count alone decides.
    if (received > maxReplySize || total > maxReplySize)
        abandon(reply, QNetworkReply::UnknownContentError,
                QStringLiteral("The reply is larger than %1 bytes").arg(maxReplySize));
}

void ToluClientHttpRequestWorker::onTimeout(QNetworkReply *reply)
{
    abandon(reply, QNetworkReply::TimeoutError, QStringLiteral("Timed out waiting for response"));
}

void ToluClientHttpRequestWorker::abandon(QNetworkReply *reply, QNetworkReply::NetworkError type,
                                          const QString &text)
{
    QObject::disconnect(m_timeoutConnection);
    m_timeoutTimer->stop();
    errorType = type;
    errorText = text;
    responseBody.clear();
    // Must come before abort(), which emits finished at once: onReplyFinished() would otherwise
    // overwrite the error set above and report the end a second time. The reply is deleted later
    // because this can run inside one of its own signals.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    emit on_execution_finished(this);
}

void ToluClientHttpRequestWorker::onReplyFinished(QNetworkReply *reply)
{
    if (m_timeoutTimer->isActive()) {
        QObject::disconnect(m_timeoutConnection);
        m_timeoutTimer->stop();
    }
    errorType = reply->error();
    errorText = reply->errorString();
    // Headers are taken for failed replies too. A value is cut at its first NUL byte, so "abc",
    // NUL, "def" is kept as "abc".
    for (const QNetworkReply::RawHeaderPair &pair : reply->rawHeaderPairs()) {
        const int nul = pair.second.indexOf('\0');
        m_replyHeaders.insert(QString::fromLatin1(pair.first),
                              QString::fromUtf8(nul < 0 ? pair.second : pair.second.left(nul)));
    }
    // Asked before takeBody() empties the reply. It keeps a reply with no body and no content
    // type, such as a 204, from being turned into an error below.
    const bool hasBody = reply->bytesAvailable() > 0;
    const QString unreadable = takeBody(reply);
    if (!unreadable.isEmpty() && hasBody && errorType == QNetworkReply::NoError) {
        // A body that was sent but not taken must not pass for an empty success.
        errorType = QNetworkReply::UnknownContentError;
        errorText = QStringLiteral("The reply cannot be read: %1").arg(unreadable);
        qWarning() << "Cannot read the reply of" << reply->url().toString(QUrl::RemoveQuery) << ":" << unreadable;
    }
    reply->deleteLater();
    emit on_execution_finished(this);
}

// Returns an empty text when the content was taken, else the reason it was not, which
// onReplyFinished() puts into the error text. A disposition is looked at first, so an attachment
// needs no content type.
QString ToluClientHttpRequestWorker::takeBody(QNetworkReply *reply)
{
    QString disposition;
    QString contentType;
    QString encoding;
    for (auto it = m_replyHeaders.cbegin(); it != m_replyHeaders.cend(); ++it) {
        if (it.key().compare(QLatin1String("Content-Disposition"), Qt::CaseInsensitive) == 0)
            disposition = it.value();
        else if (it.key().compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0)
            contentType = it.value();
        else if (it.key().compare(QLatin1String("Content-Encoding"), Qt::CaseInsensitive) == 0)
            encoding = it.value();
    }
    if (!disposition.isEmpty()) {
        if (pieces(disposition, QLatin1Char(';')).value(0) != QLatin1String("attachment"))
            return QStringLiteral("it is not an attachment (%1)").arg(disposition);
        saveAttachment(disposition, contentType, reply);
        return QString();
    }
    if (contentType.isEmpty())
        return QStringLiteral("it has no content type");
    if (pieces(contentType, QLatin1Char(';')).value(0) == QLatin1String("multipart/form-data"))
        return QStringLiteral("it is a multipart reply");
    if (encoding.isEmpty()) {
        responseBody = reply->readAll();
        return QString();
    }
    const QStringList codings = pieces(pieces(encoding, QLatin1Char(';')).value(0), QLatin1Char(','));
    // All codings are checked for compression before identity is accepted, so "identity, gzip" is
    // refused and not passed on as readable text.
    for (const QString &coding : codings) {
        const QString c = coding.trimmed();
        if (c.compare(QLatin1String("gzip"), Qt::CaseInsensitive) == 0
            || c.compare(QLatin1String("deflate"), Qt::CaseInsensitive) == 0) {
            reply->readAll();
            return QStringLiteral("it is compressed (%1)").arg(encoding);
        }
    }
    for (const QString &coding : codings) {
        if (coding.trimmed().compare(QLatin1String("identity"), Qt::CaseInsensitive) == 0) {
            responseBody = reply->readAll();
            return QString();
        }
    }
    return QStringLiteral("its content encoding is unknown (%1)").arg(encoding);
}

void ToluClientHttpRequestWorker::saveAttachment(const QString &disposition, const QString &contentType,
                                                 QNetworkReply *reply)
{
    QString name;
    for (const QString &piece : pieces(disposition, QLatin1Char(';'))) {
        // The first piece that mentions filename decides. From attachment; filename="a.yml" the
        // second piece is split at "=", its value "a.yml" loses the quotes, and a.yml is left.
        if (piece.contains(QLatin1String("filename"))) {
            name = safeFileName(pieces(piece, QLatin1Char('=')).value(1));
            break;
        }
    }
    if (name.isEmpty())
        name = QUuid::createUuid().toString();
    const QString mimeType = pieces(contentType, QLatin1Char(';')).value(0);

    // The file goes into a folder of its own, made for this worker and removed with it: a
    // name from the server can neither leave it nor replace a file of the user's.
    if (!m_receiveFolder) {
        const QString base = m_workingDirectory.isEmpty() ? QDir::tempPath() : m_workingDirectory;
        m_receiveFolder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/kwb-reply-XXXXXX"));
    }
    // If the folder could not be created the path is empty, yet the element is still recorded
    // under its name. A second attachment of the same name takes the place of the first in the
    // map.
    const QString path = m_receiveFolder->isValid() ? m_receiveFolder->filePath(name) : QString();
    ToluClientHttpFileElement element;
    element.saveToFile(QString(), path, name, mimeType, reply->readAll());
    m_receivedFiles.insert(name, element);
}

} // namespace OpenAPI
