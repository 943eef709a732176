#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

// Sends the changes of one bottle to the backend's Bottles object: one asynchronous call
// per change, the bottle name first. A reply that is an error is reported with failed,
// so the caller can show it and put its control back to the bottle's real value.
class BottleChangeSender : public QObject
{
    Q_OBJECT

public:
    explicit BottleChangeSender(QObject *parent = nullptr);

    void send(const QString &bottleName, const QString &method, const QVariantList &args);

Q_SIGNALS:
    // Emitted for every call as it leaves.
    void sent(QString method, QVariantList args);
    void failed(QString method, QString message);
    // The backend answered a call (ok false: failed was emitted too).
    void finished(QString method, bool ok);
};
