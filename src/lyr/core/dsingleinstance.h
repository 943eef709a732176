#pragma once

#include <QObject>
#include <QStringList>

namespace Lyr {
namespace Core {

// Keeps one process per key and user session. The first process owns a name on the
// session bus derived from the key; a later process hands its argument list to that one
// through the bus and learns that it is not the single instance. Only callers of the
// same user may hand arguments over.
class DSingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit DSingleInstance(QObject *parent = nullptr);
    ~DSingleInstance() override;

    // True when this process is now the instance for the key (also when there is no
    // session bus to ask: then every process is on its own). False when another process
    // holds the key; that process has been handed `arguments` (when the hand-over fails
    // the result is still false, with a warning).
    bool claim(const QString &key, const QStringList &arguments);
    // The two steps of claim: the name alone (true when this process now holds it or there
    // is no session bus; false when another process holds it), then, after a false, the
    // hand-over of `arguments` to that process (whether it took them). Both may run on any
    // thread.
    bool claimName(const QString &key);
    bool handOver(const QStringList &arguments);
    // After a claim that found another process: whether that process took the arguments.
    bool handedOver() const { return m_handedOver; }

    // The bus name used for a key: "org.lyr.SingleInstance." + the key with every
    // character other than a letter, digit or underscore replaced by "_".
    static QString serviceName(const QString &key);

Q_SIGNALS:
    // A later process of the same key was started with these arguments.
    void newProcessInstance(qint64 pid, const QStringList &arguments);

private:
    QString m_service;
    // The name of the process that holds the key, after claimName found it taken.
    QString m_holder;
    bool m_handedOver = false;
};

} // namespace Core
} // namespace Lyr
