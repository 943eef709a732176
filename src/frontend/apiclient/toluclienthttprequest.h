#pragma once

#include "toluclienthttpfileelement.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QTemporaryDir;
class QTimer;

namespace OpenAPI {

// Where the form fields of a request travel; decided by execute() while Unset.
enum class ToluClientHttpBodyLayout { Unset = 0, QueryString = 1, UrlEncodedForm = 2, Multipart = 3 };

// The description of one catalogue request.
class ToluClientHttpRequestInput
{
public:
    ToluClientHttpRequestInput();
    ToluClientHttpRequestInput(const QString &url, const QString &httpMethod);

    void addFormField(const QString &name, const QString &value);
    void addFilePart(const QString &variableName, const QString &localFileName,
                     const QString &requestFileName, const QString &mimeType);

    QString url;                   // complete, with the query of the operation
    QString httpMethod;            // "GET", "POST", ... or any other verb
    ToluClientHttpBodyLayout bodyLayout;
    QMap<QString, QString> formFields;
    QMap<QString, QString> headers;
    QList<ToluClientHttpFileElement> fileParts;
    QByteArray rawBody;            // a prepared body (JSON text) replaces the built one
};

// One HTTP exchange with the catalogue server. execute() sends the request and returns;
// on_execution_finished reports the end (finished, failed or timed out) exactly once, with
// the outcome in errorType, errorText and responseBody. An attachment reply is saved as a
// file in a private folder of this worker (removed with it) and handed out by
// getHttpFileElement().
class ToluClientHttpRequestWorker : public QObject
{
    Q_OBJECT

public:
    // Replies larger than this are cut off as an error.
    static constexpr qint64 maxReplySize = 32 * 1024 * 1024;

    explicit ToluClientHttpRequestWorker(QObject *parent = nullptr, QNetworkAccessManager *manager = nullptr);
    ~ToluClientHttpRequestWorker() override;

    // 0: no time-out.
    void setTimeOut(int milliseconds);
    // The folder in which the private folder for attachments is made; empty: the
    // system's temporary folder.
    void setWorkingDirectory(const QString &path);
    void execute(ToluClientHttpRequestInput *input);

    // The received attachment of that name; with an empty name the first one.
    ToluClientHttpFileElement getHttpFileElement(const QString &name = QString());

    QByteArray responseBody;
    QNetworkReply::NetworkError errorType = QNetworkReply::NoError;
    QString errorText;

Q_SIGNALS:
    void on_execution_finished(ToluClientHttpRequestWorker *worker);
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);

private:
    void onReplyFinished(QNetworkReply *reply);
    void onTimeout(QNetworkReply *reply);
    void onReplyProgress(QNetworkReply *reply, qint64 received, qint64 total);
    // Ends the exchange early (time-out, oversized reply): the reply is dropped unheard.
    void abandon(QNetworkReply *reply, QNetworkReply::NetworkError type, const QString &text);
    // Takes the body by its headers; returns why it cannot be read, or an empty text.
    QString takeBody(QNetworkReply *reply);
    void saveAttachment(const QString &disposition, const QString &contentType, QNetworkReply *reply);
    QByteArray multipartBody(ToluClientHttpRequestInput *input, const QByteArray &boundary) const;

    QNetworkAccessManager *m_manager;
    QMap<QString, QString> m_replyHeaders;
    QMap<QString, ToluClientHttpFileElement> m_receivedFiles;
    QString m_workingDirectory;
    std::unique_ptr<QTemporaryDir> m_receiveFolder;
    QTimer *m_timeoutTimer;
    QMetaObject::Connection m_timeoutConnection;
};

} // namespace OpenAPI
