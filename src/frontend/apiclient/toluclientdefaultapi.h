/*
 * Turns method calls into HTTP requests and their replies into Qt signals, so a caller never waits
 * for a result. Settings come first: servers, keys, headers, timeout and folder are members shared
 * by the operations, with servers and their selected index kept per operation name. An operation
 * then goes through the private send helpers together with a pointer to its callback, and the
 * worker that ran the request comes back to that callback, from where finish() can serve
 * operations with different record types. The newest request is remembered beside the OAuth
 * objects, so that it can be sent again once a token is there.
 */
#pragma once

#include "toluclienthttprequest.h"
#include "toluclientoauth.h"
#include "toluclientoptionalparam.h"
#include "toluclientrecords.h"
#include "toluclientserverconfiguration.h"

#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Only a pointer to the manager appears in this header, so this declaration is enough; code that
// calls into the manager needs the full Qt header.
class QNetworkAccessManager;

namespace OpenAPI {

// Named here only as a reference parameter inside a std::function signature, which an incomplete
// type allows. Whoever writes an addParameters function needs the full definition.
class ToluClientQuery;

// The catalogue server's REST API. Every operation builds one request under
// "/tolu/client/" on its selected server, sends it through a new request worker (a child
// of this object) and returns; when the reply is in, the operation's result record is
// built from the body, also after a failure, and its signals are emitted: <op>Signal and
// <op>SignalFull on success; <op>SignalE, <op>SignalEFull, <op>SignalError and
// <op>SignalErrorFull on failure, with the error text "<network error>, <body>".
// Nothing is retried. abortRequests() drops every pending request unanswered;
// allPendingRequestsCompleted() follows once no request is left.
class ToluClientDefaultApi : public QObject
{
    Q_OBJECT

public:
    // There is no parent parameter, so the creator must delete the object or call setParent()
    // itself. The keyword explicit keeps a plain int from turning into an API object by
    // conversion. In the worker a timeout counts in milliseconds, and 0, the default here, arms no
    // timer at all.
    explicit ToluClientDefaultApi(int timeOut = 0);
    // Workers still pending are children and are destroyed along with this object, and each worker
    // in turn owns its network reply. A caller that still waits for a result when it deletes the
    // API object will therefore not get one.
    ~ToluClientDefaultApi() override;

    void initializeServerConfigs();
    void setTimeOut(int timeOut);
    // A worker stores a received attachment in a temporary folder of its own under its working
    // directory, or under the system's temporary folder when it has none. That folder disappears
    // with the worker, so a file that is to be kept must be copied elsewhere first.
    void setWorkingDirectory(const QString &path);
    // A worker that is given no manager creates a private one as its child. A manager that is
    // passed in is used through a plain pointer and not adopted by the worker, so it has to
    // outlive the requests sent through it.
    void setNetworkAccessManager(QNetworkAccessManager *manager);
    // The name comes first and the key second. Both are QString, so swapped arguments compile
    // without a warning.
    void setApiKey(const QString &apiKeyName, const QString &apiKey);
    void addHeaders(const QString &key, const QString &value);
    // The operation is a plain string key, so the compiler does not notice a misspelled name. The
    // variables map is keyed by variable name and may be left out for a URL that has no variables.
    int addServerConfiguration(const QString &operation, const QUrl &url, const QString &description = QString(),
                               const QMap<QString, ToluClientServerVariable> &variables = {});
    void setServerIndex(const QString &operation, int serverIndex);
    void setNewServerForAllOperations(const QUrl &url, const QString &description = QString(),
                                      const QMap<QString, ToluClientServerVariable> &variables = {});
    void setNewServer(const QString &operation, const QUrl &url, const QString &description = QString(),
                      const QMap<QString, ToluClientServerVariable> &variables = {});
    // The index comes before the operation here, while setServerIndex() takes the operation first.
    // The compiler catches that mix-up, but operation, variable and value are all strings and can
    // be swapped unnoticed.
    int setDefaultServerValue(int serverIndex, const QString &operation, const QString &variable,
                              const QString &value);
    // Since dropped requests get no answer, a caller that shows a busy state per operation must
    // clear it here or on allPendingRequestsCompleted(), not in the operation's own slots.
    void abortRequests();

    QString getParamStylePrefix(const QString &style) const;
    QString getParamStyleSuffix(const QString &style) const;
    // The name is needed because OpenAPI's exploded form style repeats it between the items: a
    // list "tag" of 1 and 2 reads tag=1&tag=2 when exploded and tag=1,2 when not. The prefix and
    // the suffix depend on the style alone.
    QString getParamStyleDelimiter(const QString &style, const QString &name, bool isExplode) const;

    // The operations: each sends one request and returns; its signals report the reply.
    virtual void appDeliverSearch(const QString &keyword, const ToluClientPagination &pagination);
    // Default arguments of a virtual method are taken from the static type of the call, not from
    // the override that runs. A subclass that overrides an operation with an optional parameter
    // should repeat the same default, or calls through the base and through the subclass will
    // differ.
    virtual void checkAppCanWish(const ToluClientOptionalParam<ToluClientCheckAppCanWish_request> &body = ToluClientOptionalParam<ToluClientCheckAppCanWish_request>());
    virtual void checkAppDeliver(const ToluClientOptionalParam<ToluClientAppDeliverCheckInfo> &body = ToluClientOptionalParam<ToluClientAppDeliverCheckInfo>());
    virtual void deliverApp(const ToluClientOptionalParam<ToluClientAppDeliverParams> &body = ToluClientOptionalParam<ToluClientAppDeliverParams>());
    // The one operation without a result record: its success signal has no parameter, and what
    // arrived has to be fetched from the worker that downloadYmlSignalFull hands over.
    virtual void downloadYml(const QString &appInfoId);
    virtual void getAppInfo(const QString &appInfoId, const QString &appId);
    virtual void getCategories();
    virtual void listAppDeliverInfos(const ToluClientPagination &pagination, const ToluClientFieldSort &pagesort);
    virtual void listAppWish(const ToluClientPagination &pagination, const ToluClientFieldSort &pagesort);
    // The category comes last because it is the only optional argument; pagination and sort order
    // must be given in each call.
    virtual void listApps(const ToluClientPagination &pagination, const ToluClientFieldSort &pagesort,
        const ToluClientOptionalParam<qint32> &category = ToluClientOptionalParam<qint32>());
    virtual void postAppLike(const ToluClientOptionalParam<ToluClientPostAppLike_request> &body = ToluClientOptionalParam<ToluClientPostAppLike_request>());
    virtual void postAppWish(const ToluClientOptionalParam<ToluClientPostAppWish_request> &body = ToluClientOptionalParam<ToluClientPostAppWish_request>());
    virtual void search(const QString &keyword, const ToluClientPagination &pagination);
    // Takes page index and size as separate optional numbers, where the other paged operations
    // take a ToluClientPagination record. Arguments are positional, so a caller that wants to give
    // only the sort order still has to pass the four before it. The last three are all optional
    // strings, and swapping them compiles.
    virtual void searchAppWish(const ToluClientOptionalParam<qint32> &pageIndex = ToluClientOptionalParam<qint32>(),
        const ToluClientOptionalParam<qint32> &pageSize = ToluClientOptionalParam<qint32>(),
        const ToluClientOptionalParam<QString> &appName = ToluClientOptionalParam<QString>(),
        const ToluClientOptionalParam<QString> &field = ToluClientOptionalParam<QString>(),
        const ToluClientOptionalParam<QString> &sort = ToluClientOptionalParam<QString>());
    // The size and the signature are texts supplied by the caller. When the worker builds a
    // multipart body it does not compare a file with them, and it leaves out a file part that it
    // cannot read while the other fields are still sent.
    virtual void uploadFile(const QString &file_name, const QString &file_size, const QString &sign,
        const ToluClientOptionalParam<ToluClientHttpFileElement> &file = ToluClientOptionalParam<ToluClientHttpFileElement>());

Q_SIGNALS:
    // Records travel by value, so a slot may keep or change what it receives. Several operations
    // share a record type, for example search and listApps, or listAppWish and searchAppWish, so a
    // slot connected to both cannot tell from the type which one answered.
    void appDeliverSearchSignal(ToluClientAppDeliverInfosResonse summary);
    void checkAppCanWishSignal(ToluClientCheckAppCanWish_200_response summary);
    void checkAppDeliverSignal(ToluClientCheckAppDeliver_default_response summary);
    void deliverAppSignal(ToluClientAppDeliverResponse summary);
    void downloadYmlSignal();
    void getAppInfoSignal(ToluClientAppInfoQueryResponse summary);
    void getCategoriesSignal(ToluClientCategoriesResponse summary);
    void listAppDeliverInfosSignal(ToluClientAppDeliverInfosResonse summary);
    void listAppWishSignal(ToluClientSearchAppWish_200_response summary);
    void listAppsSignal(ToluClientAppInfoResponse summary);
    void postAppLikeSignal(ToluClientPostAppLike_200_response summary);
    void postAppWishSignal(ToluClientPostAppWish_200_response summary);
    void searchSignal(ToluClientAppInfoResponse summary);
    void searchAppWishSignal(ToluClientSearchAppWish_200_response summary);
    void uploadFileSignal(ToluClientUploadFile_default_response summary);
    // The Full variants add the worker, which gives access to received files. The pointer carries
    // no ownership: the worker belongs to the API object, and its attachment folder goes when it
    // does, so a slot should take what it needs during the call instead of storing the pointer.
    void appDeliverSearchSignalFull(ToluClientHttpRequestWorker *worker, ToluClientAppDeliverInfosResonse summary);
    void checkAppCanWishSignalFull(ToluClientHttpRequestWorker *worker, ToluClientCheckAppCanWish_200_response summary);
    void checkAppDeliverSignalFull(ToluClientHttpRequestWorker *worker, ToluClientCheckAppDeliver_default_response summary);
    void deliverAppSignalFull(ToluClientHttpRequestWorker *worker, ToluClientAppDeliverResponse summary);
    void downloadYmlSignalFull(ToluClientHttpRequestWorker *worker);
    void getAppInfoSignalFull(ToluClientHttpRequestWorker *worker, ToluClientAppInfoQueryResponse summary);
    void getCategoriesSignalFull(ToluClientHttpRequestWorker *worker, ToluClientCategoriesResponse summary);
    void listAppDeliverInfosSignalFull(ToluClientHttpRequestWorker *worker, ToluClientAppDeliverInfosResonse summary);
    void listAppWishSignalFull(ToluClientHttpRequestWorker *worker, ToluClientSearchAppWish_200_response summary);
    void listAppsSignalFull(ToluClientHttpRequestWorker *worker, ToluClientAppInfoResponse summary);
    void postAppLikeSignalFull(ToluClientHttpRequestWorker *worker, ToluClientPostAppLike_200_response summary);
    void postAppWishSignalFull(ToluClientHttpRequestWorker *worker, ToluClientPostAppWish_200_response summary);
    void searchSignalFull(ToluClientHttpRequestWorker *worker, ToluClientAppInfoResponse summary);
    void searchAppWishSignalFull(ToluClientHttpRequestWorker *worker, ToluClientSearchAppWish_200_response summary);
    void uploadFileSignalFull(ToluClientHttpRequestWorker *worker, ToluClientUploadFile_default_response summary);
    // The E and Error variants of an operation have the same parameters and are emitted for the
    // same failure. Connect a handler to just one of them, or it runs twice for one failed
    // request.
    void appDeliverSearchSignalE(ToluClientAppDeliverInfosResonse summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void appDeliverSearchSignalError(ToluClientAppDeliverInfosResonse summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void checkAppCanWishSignalE(ToluClientCheckAppCanWish_200_response summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void checkAppCanWishSignalError(ToluClientCheckAppCanWish_200_response summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void checkAppDeliverSignalE(ToluClientCheckAppDeliver_default_response summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void checkAppDeliverSignalError(ToluClientCheckAppDeliver_default_response summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void deliverAppSignalE(ToluClientAppDeliverResponse summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void deliverAppSignalError(ToluClientAppDeliverResponse summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void downloadYmlSignalE(QNetworkReply::NetworkError error_type, const QString &error_str);
    void downloadYmlSignalError(QNetworkReply::NetworkError error_type, const QString &error_str);
    void getAppInfoSignalE(ToluClientAppInfoQueryResponse summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void getAppInfoSignalError(ToluClientAppInfoQueryResponse summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void getCategoriesSignalE(ToluClientCategoriesResponse summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void getCategoriesSignalError(ToluClientCategoriesResponse summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void listAppDeliverInfosSignalE(ToluClientAppDeliverInfosResonse summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void listAppDeliverInfosSignalError(ToluClientAppDeliverInfosResonse summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void listAppWishSignalE(ToluClientSearchAppWish_200_response summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void listAppWishSignalError(ToluClientSearchAppWish_200_response summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void listAppsSignalE(ToluClientAppInfoResponse summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void listAppsSignalError(ToluClientAppInfoResponse summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void postAppLikeSignalE(ToluClientPostAppLike_200_response summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void postAppLikeSignalError(ToluClientPostAppLike_200_response summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void postAppWishSignalE(ToluClientPostAppWish_200_response summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void postAppWishSignalError(ToluClientPostAppWish_200_response summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void searchSignalE(ToluClientAppInfoResponse summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void searchSignalError(ToluClientAppInfoResponse summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void searchAppWishSignalE(ToluClientSearchAppWish_200_response summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void searchAppWishSignalError(ToluClientSearchAppWish_200_response summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void uploadFileSignalE(ToluClientUploadFile_default_response summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    void uploadFileSignalError(ToluClientUploadFile_default_response summary, QNetworkReply::NetworkError error_type, const QString &error_str);
    // These variants have no record parameter, only the worker and the error. After a timeout or
    // an oversized reply the worker has cleared its body, so there is nothing of the server's
    // answer left to show.
    void appDeliverSearchSignalEFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void appDeliverSearchSignalErrorFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void checkAppCanWishSignalEFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void checkAppCanWishSignalErrorFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void checkAppDeliverSignalEFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void checkAppDeliverSignalErrorFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void deliverAppSignalEFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void deliverAppSignalErrorFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void downloadYmlSignalEFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void downloadYmlSignalErrorFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void getAppInfoSignalEFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void getAppInfoSignalErrorFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void getCategoriesSignalEFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void getCategoriesSignalErrorFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void listAppDeliverInfosSignalEFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void listAppDeliverInfosSignalErrorFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void listAppWishSignalEFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void listAppWishSignalErrorFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void listAppsSignalEFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void listAppsSignalErrorFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void postAppLikeSignalEFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void postAppLikeSignalErrorFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void postAppWishSignalEFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void postAppWishSignalErrorFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void searchSignalEFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void searchSignalErrorFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void searchAppWishSignalEFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void searchAppWishSignalErrorFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void uploadFileSignalEFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);
    void uploadFileSignalErrorFull(ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, const QString &error_str);

    void abortRequestsSignal();
    // Carries no outcome: it says that nothing is pending, not that the requests succeeded.
    // Success and failure have to be collected from the operations' signals.
    void allPendingRequestsCompleted();

public Q_SLOTS:
    // Sends the latest request again with the selected OAuth flow's token.
    void tokenAvailable();

private:
    // The selected server's URL of the operation followed by the path.
    QString operationUrl(const QString &operation, const QString &path) const;
    // Takes no arguments and returns nothing, so its whole effect is on the members; the keys and
    // the default headers are shared by all operations.
    void copyApiKeysToHeaders();
    // A GET of the operation with the query parameters that addParameters adds.
    void sendGet(const QString &operation, const QString &path,
                 const std::function<void(ToluClientQuery &)> &addParameters,
                 void (ToluClientDefaultApi::*callback)(ToluClientHttpRequestWorker *));
    // A POST of the operation with the record's JSON text as body, when there is one.
    void sendPost(const QString &operation, const QString &path, const ToluClientObject *body,
                  void (ToluClientDefaultApi::*callback)(ToluClientHttpRequestWorker *));
    // Hands the request to a new worker whose end runs the callback.
    void send(ToluClientHttpRequestInput &input, void (ToluClientDefaultApi::*callback)(ToluClientHttpRequestWorker *));
    // R is deduced from the signals passed in, so the record type never has to be written out and
    // signals of operations with different records cannot be mixed. The pointers e and error have
    // one type, and eFull and errorFull another, so a swap within a pair compiles: keep the order.
    // The signals of downloadYml have no record and do not fit this template.
    template <typename R>
    void finish(ToluClientHttpRequestWorker *worker, void (ToluClientDefaultApi::*ok)(R),
                void (ToluClientDefaultApi::*okFull)(ToluClientHttpRequestWorker *, R),
                void (ToluClientDefaultApi::*e)(R, QNetworkReply::NetworkError, const QString &),
                void (ToluClientDefaultApi::*eFull)(ToluClientHttpRequestWorker *, QNetworkReply::NetworkError, const QString &),
                void (ToluClientDefaultApi::*error)(R, QNetworkReply::NetworkError, const QString &),
                void (ToluClientDefaultApi::*errorFull)(ToluClientHttpRequestWorker *, QNetworkReply::NetworkError, const QString &));
    // Takes a QObject because QObject::destroyed delivers one. By the time that signal is emitted
    // the worker part of the object has already been destroyed, so the pointer is good for
    // comparing addresses but not for casting and calling.
    void onWorkerDestroyed(QObject *worker);

    // The callbacks are passed to the send helpers as member pointers, so each must keep exactly
    // this signature: no result and one worker pointer.
    void appDeliverSearchCallback(ToluClientHttpRequestWorker *worker);
    void checkAppCanWishCallback(ToluClientHttpRequestWorker *worker);
    void checkAppDeliverCallback(ToluClientHttpRequestWorker *worker);
    void deliverAppCallback(ToluClientHttpRequestWorker *worker);
    void downloadYmlCallback(ToluClientHttpRequestWorker *worker);
    void getAppInfoCallback(ToluClientHttpRequestWorker *worker);
    void getCategoriesCallback(ToluClientHttpRequestWorker *worker);
    void listAppDeliverInfosCallback(ToluClientHttpRequestWorker *worker);
    void listAppWishCallback(ToluClientHttpRequestWorker *worker);
    void listAppsCallback(ToluClientHttpRequestWorker *worker);
    void postAppLikeCallback(ToluClientHttpRequestWorker *worker);
    void postAppWishCallback(ToluClientHttpRequestWorker *worker);
    void searchCallback(ToluClientHttpRequestWorker *worker);
    void searchAppWishCallback(ToluClientHttpRequestWorker *worker);
    void uploadFileCallback(ToluClientHttpRequestWorker *worker);

    // The selected position in the list that m_serverConfigs holds under the same operation name.
    // The two maps belong together: an index is meaningful only while that list is longer than it.
    QMap<QString, int> m_serverIndices;
    QMap<QString, QList<ToluClientServerConfiguration>> m_serverConfigs;
    QMap<QString, QString> m_apiKeys;
    // Has no initialiser, unlike m_manager and m_latestWorker, so every constructor must set it.
    int m_timeOut;
    QString m_workingDirectory;
    QNetworkAccessManager *m_manager = nullptr;
    // QMap compares keys with regard to case, although HTTP does not: "Accept" and "accept" would
    // be two entries here but name one header in the request.
    QMap<QString, QString> m_defaultHeaders;

    // One place, not a queue: when operation A is followed by operation B before a token arrives,
    // B is the latest request and the one that tokenAvailable() repeats.
    ToluClientHttpRequestInput m_latestInput;
    ToluClientHttpRequestWorker *m_latestWorker = nullptr;
    QStringList m_latestScope;
    // The four flow objects exist for the whole life of the API object, whichever is selected.
    // Their order does not follow the numbers of m_oauthMethod: 1 selects m_implicitFlow and 2
    // selects m_authFlow.
    OauthCode m_authFlow;
    OauthImplicit m_implicitFlow;
    OauthCredentials m_credentialFlow;
    OauthPassword m_passwordFlow;
    int m_oauthMethod = 0; // 0 none, 1 implicit, 2 authorization code, 3 client credentials, 4 password
};

} // namespace OpenAPI
