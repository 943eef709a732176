#pragma once

#include "toluclientdefaultapi.h"

#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QString>

// The one way the program gets a catalogue client.
namespace ToluHttpClient {

// "tolu.http": the catalogue client's messages. Its debug output is off unless the
// logging rules (QT_LOGGING_RULES) switch it on.
const QLoggingCategory &toluHttpLog();

// The catalogue server used when neither the caller nor the setting names one.
extern const QString builtinServer;

// A new catalogue client that the caller owns (a child of owner when one is given): every
// operation goes to baseUrl, else to the setting "client.base_url.", else to the built-in
// server, with the ten "X-TOLU-" headers and a time-out of 20000 ms. A given address must
// be https, or http on the loopback address; any other is refused with a warning and the
// built-in server is used.
OpenAPI::ToluClientDefaultApi *createApi(const QString &baseUrl = QString(), QObject *owner = nullptr);

// The word of "X-TOLU-Platform" for the system's edition type: one word each for the
// types 1, 2, 3 and 10 ("studio", "solo", "commons", "classroom"), empty for any other.
QString platformWord();

// The ten "X-TOLU-" headers that describe this machine and client, worked out once.
// Working them out reads the network interfaces and the operating system's version file:
// a window that is going to ask the catalogue starts that on the thread pool ahead with
// prepareDefaultHeaders(), and the first client then waits for it only if it is not done.
const QMap<QString, QString> &defaultHeaders();
// Starts working out defaultHeaders() on the global thread pool (once; any thread).
void prepareDefaultHeaders();

using OpenAPI::ToluClientHttpRequestWorker;

// Logs every reply of an API object under "tolu.http" at debug level; made by createApi
// only while that output is on.
class ToluClientApiLogger : public QObject
{
    Q_OBJECT

public:
    ToluClientApiLogger(OpenAPI::ToluClientDefaultApi *api, QObject *parent);

private Q_SLOTS:
    void logResponse(ToluClientHttpRequestWorker *worker);
};

} // namespace ToluHttpClient
