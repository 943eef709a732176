#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QTcpServer>

// A loopback HTTP server for the component repository: serves fixed files by path and
// counts the requests of each path.
class HttpFixture : public QTcpServer
{
    Q_OBJECT

public:
    explicit HttpFixture(QObject *parent = nullptr);

    bool start();
    QString url(const QString &path) const;
    void setFile(const QString &path, const QByteArray &content) { m_files.insert(path, content); }
    int requests(const QString &path) const { return m_requests.value(path); }
    // The file is sent in small pieces over a few seconds, so a download can be cancelled.
    void setSlow(const QString &path) { m_slow.insert(path, true); }
    // A repository that hangs: the path is answered with a header announcing a large file
    // and then one byte a second, for ever ("trickle"), or not answered at all ("silent").
    void setTrickle(const QString &path) { m_trickle.insert(path); }
    void setSilent(const QString &path) { m_silent.insert(path); }
    // The path is answered with a body that never ends, sent as fast as it is read, with a
    // header announcing `declared` bytes (none when it is negative).
    void setEndless(const QString &path, qint64 declared) { m_endless.insert(path, declared); }
    // The bytes sent so far of every endless body.
    qint64 endlessBytesSent() const { return m_endlessSent; }
    // The file is answered with "Content-Encoding: gzip", whatever the request asked for
    // (the file is the compressed body).
    void setGzip(const QString &path) { m_gzip.insert(path); }

private:
    void serve(QTcpSocket *socket);

    QHash<QString, QByteArray> m_files;
    QHash<QString, int> m_requests;
    QHash<QString, bool> m_slow;
    QSet<QString> m_trickle;
    QSet<QString> m_silent;
    QSet<QString> m_gzip;
    QHash<QString, qint64> m_endless;
    qint64 m_endlessSent = 0;
};
