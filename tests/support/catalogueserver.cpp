#include "catalogueserver.h"

#include <QFile>

CatalogueServer::CatalogueServer(QObject *parent)
    : HttpFixture(parent)
{
}

QByteArray CatalogueServer::replyFile(const QString &name)
{
    QFile file(QStringLiteral(KWB_CATALOGUE_REPLIES "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool CatalogueServer::start()
{
    if (!listen())
        return false;
    static const struct
    {
        const char *path;
        const char *file;
    } replies[] = {
        {"/tolu/client/appdeliversearch", "appdeliver-list.json"},
        {"/tolu/client/appdeliverlist", "appdeliver-list.json"},
        {"/tolu/client/appwish/check", "appwish-check.json"},
        {"/tolu/client/appDeliver/check", "appdeliver-check.json"},
        {"/tolu/client/appDeliver", "appdeliver.json"},
        {"/tolu/client/appInfo", "appinfo.json"},
        {"/tolu/client/categories", "categories.json"},
        {"/tolu/client/appwish/list", "appwish-list.json"},
        {"/tolu/client/appwish/search", "appwish-list.json"},
        {"/tolu/client/apps", "apps.json"},
        {"/tolu/client/search", "apps.json"},
        {"/tolu/client/appwish/like", "appwish-like.json"},
        {"/tolu/client/appwish", "appwish-post.json"},
        {"/tolu/client/upload", "upload.json"},
    };
    for (const auto &reply : replies) {
        const QByteArray body = replyFile(QString::fromLatin1(reply.file));
        if (body.isEmpty())
            return false;
        serve(QString::fromLatin1(reply.path), body, "application/json;charset=UTF-8");
    }
    const QString yml = QStringLiteral("/tolu/client/downloadYml/notepad-1");
    serve(yml, replyFile(QStringLiteral("notepad.yml")), "application/octet-stream");
    setHeaders(yml, {{"Content-Disposition", "attachment; filename=notepad.yml"}});
    return true;
}

QString CatalogueServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}
