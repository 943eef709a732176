/*
 * Sends requests through the worker to a local HTTP server and checks both directions: the headers
 * and bytes the server receives, and the body, error or saved file the worker hands back. The
 * network tests go through run(), which copies the results into an Exchange while the finished
 * signal is being delivered, because the worker and any file it saved are gone once run() returns.
 * The server and the temporary folder are shared by all tests, so the request log is cleared
 * before a test reads it, and file names created by one test are still there for the next. The
 * last test works on the file element alone, without the network.
 */
#include "toluclienthttprequest.h"

#include "httpfixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace OpenAPI;

namespace {

// Copies of the worker's results that stay readable after the worker is destroyed.
struct Exchange
{
    // Starts as NoError, so an exchange that never ended looks like a success here; finished tells
    // the two apart.
    QNetworkReply::NetworkError errorType = QNetworkReply::NoError;
    QString errorText;
    QByteArray body;
    // If a file was saved, its mimeType also carries the file's contents, appended after a '|'.
    ToluClientHttpFileElement file;
    // Counts the finished signals: 0 means the wait ran out, more than 1 that the end was reported
    // twice.
    int finished = 0;
};

// A file that cannot be opened and an empty file both give an empty array, so compare the result
// with non-empty contents.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_RequestWorker : public QObject
{
    Q_OBJECT

    HttpFixture m_http;
    // Deleted with its contents when the test object goes. The name "missing.png" must stay unused
    // in it, since requestShapes() relies on that file not existing.
    QTemporaryDir m_tmp;

    // Runs one exchange to the end and returns what the worker left.
    Exchange run(ToluClientHttpRequestInput &input, int timeoutMs = 0, const QString &workingDirectory = QString())
    {
        // Declared before the worker so that it outlives it: the lambda below writes to it by
        // reference.
        Exchange result;
        ToluClientHttpRequestWorker worker;
        worker.setTimeOut(timeoutMs);
        worker.setWorkingDirectory(workingDirectory);
        // Connected before execute(), so that an exchange ending early is not missed. Sender and
        // receiver live in one thread, so the lambda runs inside the emit, while the worker and
        // its file still exist.
        connect(&worker, &ToluClientHttpRequestWorker::on_execution_finished, this,
                [&](ToluClientHttpRequestWorker *w) {
                    ++result.finished;
                    result.errorType = w->errorType;
                    result.errorText = w->errorText;
                    result.body = w->responseBody;
                    result.file = w->getHttpFileElement();
                    if (!result.file.localFileName.isEmpty()) // read before the worker removes it
                        result.file.setMimeType(result.file.mimeType + QLatin1Char('|')
                                                + QString::fromUtf8(result.file.readContents()));
                });
        // The worker gets a pointer to the caller's input, which therefore has to live until the
        // wait below is over.
        worker.execute(&input);
        // Keeps the event loop running, which the exchange needs to make progress, and returns at
        // the first finished signal. When 20 seconds pass without one, the test goes on with
        // finished at 0 and leaves the failing to the caller's checks.
        if (!QTest::qWaitFor([&] { return result.finished > 0; }, 20000))
            qWarning("the exchange did not end");
        return result;
    }

private slots:
    // Qt Test runs this once before the tests and skips them all if a check here fails. The
    // "/echo" reply set up here is the one requestShapes() and multipartBytes() use.
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        QVERIFY(m_http.listen());
        m_http.serve("/echo", "{\"ok\":true}", "application/json");
    }

    // What goes on the wire for each way of giving a request its fields and body.
    void requestShapes_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QStringList>("formFields"); // name, value, name, value ...
        QTest::addColumn<QByteArray>("rawBody");
        QTest::addColumn<QString>("contentTypeHeader");
        // Adds a part whose file does not exist.
        QTest::addColumn<bool>("missingFilePart");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body"); // "<closing>" for the bare multipart delimiter
        // A prefix of the type sent, because a multipart type goes on with a boundary. Empty means
        // that no such header may be sent.
        QTest::addColumn<QByteArray>("contentType");

        // A GET carries its fields in the query, sorted by name: b=2 and a="x y", added in that
        // order, become a=x%20y&b=2. There is no body and so no content type.
        QTest::newRow("GET form") << "GET" << QStringList{"b", "2", "a", "x y"} << QByteArray() << QString() << false
                                  << "a=x%20y&b=2" << QByteArray() << QByteArray();
        // Even without fields or body, a POST names the form type.
        QTest::newRow("POST nothing") << "POST" << QStringList() << QByteArray() << QString() << false << QString()
                                      << QByteArray() << QByteArray("application/x-www-form-urlencoded");
        // The & inside the value is sent as %26; left bare it would start a second field.
        QTest::newRow("PUT form") << "PUT" << QStringList{"k", "v&w"} << QByteArray() << QString() << false
                                  << QString() << QByteArray("k=v%26w")
                                  << QByteArray("application/x-www-form-urlencoded");
        // A raw body without a type from the caller is sent as JSON; the next row shows that the
        // caller's header wins.
        QTest::newRow("POST JSON") << "POST" << QStringList() << QByteArray("{\"a\":1}") << QString() << false
                                   << QString() << QByteArray("{\"a\":1}") << QByteArray("application/json");
        QTest::newRow("POST text") << "POST" << QStringList() << QByteArray("hi") << "text/plain" << false
                                   << QString() << QByteArray("hi") << QByteArray("text/plain");
        // The part that cannot be read is dropped without an error, but the request stays
        // multipart, so the closing delimiter is all that is left of the body.
        QTest::newRow("missing file part") << "POST" << QStringList() << QByteArray() << QString() << true
                                           << QString() << QByteArray("<closing>") << QByteArray("multipart/form-data; boundary=");
        QTest::newRow("raw body with file part") << "POST" << QStringList() << QByteArray("{}") << QString() << true
                                                 << QString() << QByteArray("{}")
                                                 << QByteArray("multipart/form-data; boundary=");
    }
    void requestShapes()
    {
        QFETCH(QString, method);
        QFETCH(QStringList, formFields);
        QFETCH(QByteArray, rawBody);
        QFETCH(QString, contentTypeHeader);
        QFETCH(bool, missingFilePart);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);

        // Earlier rows used the same server, and the check for exactly one request below counts
        // from here.
        m_http.clearRequests();
        ToluClientHttpRequestInput input(m_http.url("/echo").toString(), method);
        // Takes the list in pairs: four entries give i = 0 and i = 2. The i + 1 in the condition
        // keeps the loop from reading past the end of a list with an odd length.
        for (int i = 0; i + 1 < formFields.size(); i += 2)
            input.addFormField(formFields.at(i), formFields.at(i + 1));
        input.rawBody = rawBody;
        // Inserted only when the row names a type, so that the other rows show the worker's own
        // choice.
        if (!contentTypeHeader.isEmpty())
            input.headers.insert(QStringLiteral("Content-Type"), contentTypeHeader);
        if (missingFilePart)
            input.addFilePart("file", m_tmp.filePath("missing.png"), QString(), QString());
        const Exchange result = run(input);
        QCOMPARE(result.errorType, QNetworkReply::NoError);
        QCOMPARE(result.body, QByteArray("{\"ok\":true}"));

        QCOMPARE(m_http.requests().size(), 1);
        const HttpFixture::Request request = m_http.requests().first();
        QCOMPARE(QString::fromLatin1(request.method), method);
        QCOMPARE(request.query, query);
        QCOMPARE(request.headers.value("user-agent"), QByteArray("OpenAPI-Generator/1.0.0/cpp-qt"));
        QCOMPARE(request.headers.value("accept-encoding"), QByteArray("identity"));
        const QByteArray sentType = request.headers.value("content-type");
        // Every text starts with an empty prefix, so the second half is what makes a row without a
        // type fail when a header was sent after all.
        QVERIFY2(sentType.startsWith(contentType) && (contentType.isEmpty() == sentType.isEmpty()), sentType);
        // The boundary is known only from the request itself, so the expected body is put together
        // here from the header.
        if (body == "<closing>") {
            const QByteArray boundary = sentType.mid(sentType.indexOf('=') + 1);
            // Shows that the text cut out of the header really is a boundary before it is used as
            // the expected value.
            QVERIFY(boundary.startsWith("__-----------------------"));
            body = "--" + boundary + "--";
        }
        QCOMPARE(request.body, body);
    }

    // Compares a whole multipart body byte for byte: a field, a file with its default name, a file
    // with a name and type of its own, and two parts that must not appear.
    void multipartBytes()
    {
        const QString path = m_tmp.filePath("icon.png");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The length is given because the data holds a NUL, where a plain text write would stop.
        // The literal has 3 + 2 + 1 + 4 characters, and its closing zero makes 11; the expected
        // body uses the same 11.
        file.write("PNG\r\n\0data", 11);
        // Closing writes out the buffered bytes, which the worker reads through a handle of its
        // own.
        file.close();

        m_http.clearRequests();
        ToluClientHttpRequestInput input(m_http.url("/echo").toString(), "POST");
        input.addFormField("note", "hi");
        // With no name given, the part is called after the file in the path, and with no type
        // given, its Content-Type line is left out.
        input.addFilePart("file", path, QString(), QString());
        // The slash and the line break may not appear in the plain filename, which becomes ab.txt.
        // The full name goes into filename* in escaped form, with %2F for the slash and %0A for
        // the line break.
        input.addFilePart("shot", path, QStringLiteral("a/b.txt\n"), QStringLiteral("image/png"));
        // A link and a pipe at a part's name are left out: what is sent is only the file named.
        const QString link = m_tmp.filePath("linked.png");
        const QString pipe = m_tmp.filePath("pipe.png");
        QVERIFY(QFile::link(path, link));
        // A plain open for reading waits until someone writes to the pipe. That would block the
        // thread, and the time limit in run() could not end it.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        input.addFilePart("linked", link, QString(), QString());
        input.addFilePart("pipe", pipe, QString(), QString());
        QCOMPARE(run(input).errorType, QNetworkReply::NoError);
        // The default name is also stored in the part itself, where the caller can read it after
        // the run.
        QCOMPARE(input.fileParts.first().requestFileName, QStringLiteral("icon.png"));

        const HttpFixture::Request request = m_http.requests().first();
        const QByteArray type = request.headers.value("content-type");
        const QByteArray boundary = type.mid(QByteArray("multipart/form-data; boundary=").size());
        // Fields come before files, the parts "linked" and "pipe" leave no trace, and nothing
        // follows the closing delimiter. The file data is wrapped in QByteArray with its length
        // because appending it as plain text would stop at the NUL.
        const QByteArray expected = "--" + boundary + "\r\n"
            "Content-Disposition: form-data; name=\"note\"\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
            "--" + boundary + "\r\n"
            "Content-Disposition: form-data; name=\"file\"; filename=\"icon.png\"\r\n"
            "Content-Transfer-Encoding: binary\r\n\r\n" + QByteArray("PNG\r\n\0data", 11) + "\r\n"
            "--" + boundary + "\r\n"
            "Content-Disposition: form-data; name=\"shot\"; filename=\"ab.txt\"; filename*=utf-8''a%2Fb%2Etxt%0A\r\n"
            "Content-Type: image/png\r\nContent-Transfer-Encoding: binary\r\n\r\n" + QByteArray("PNG\r\n\0data", 11) + "\r\n"
            "--" + boundary + "--";
        QCOMPARE(request.body, expected);
    }

    // How a reply's headers decide what the caller gets.
    void replies_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        // Name and value of one extra reply header; an empty name means none.
        QTest::addColumn<QByteArray>("headerName");
        QTest::addColumn<QByteArray>("headerValue");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("errorType");
        // What the caller receives. The server sends "B" in every row, so an empty value means
        // that the worker kept the body back.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("fileName"); // "{uuid}" for a generated name

        const QByteArray json = "application/json";
        const int ok = QNetworkReply::NoError;
        // The error for a reply that arrived but that the worker does not hand on; its body is
        // then empty.
        const int unreadable = QNetworkReply::UnknownContentError;
        QTest::newRow("json") << json << QByteArray() << QByteArray() << 200 << ok << QByteArray("B") << QString();
        // The type is given only through a lower-case header, since header names are matched
        // without regard to case.
        QTest::newRow("lower-case type") << QByteArray() << QByteArray("content-type") << json << 200 << ok
                                         << QByteArray("B") << QString();
        // Requests ask for "identity", so a reply that says so passes. The gzip and br rows show
        // that an encoded body is reported as an error and not passed on undecoded.
        QTest::newRow("identity") << json << QByteArray("Content-Encoding") << QByteArray("identity") << 200 << ok
                                  << QByteArray("B") << QString();
        QTest::newRow("gzip") << json << QByteArray("Content-Encoding") << QByteArray("gzip") << 200 << unreadable
                              << QByteArray() << QString();
        QTest::newRow("br") << json << QByteArray("Content-Encoding") << QByteArray("br") << 200 << unreadable
                            << QByteArray() << QString();
        QTest::newRow("untyped") << QByteArray() << QByteArray() << QByteArray() << 200 << unreadable << QByteArray()
                                 << QString();
        QTest::newRow("multipart") << QByteArray("multipart/form-data; boundary=x") << QByteArray() << QByteArray()
                                   << 200 << unreadable << QByteArray() << QString();
        // A disposition other than attachment is an error, even though the type alone would have
        // been accepted.
        QTest::newRow("inline") << json << QByteArray("Content-Disposition") << QByteArray("inline; filename=x")
                                << 200 << unreadable << QByteArray() << QString();
        // An HTTP error keeps its body, so the caller can still read the details the server sent
        // along.
        QTest::newRow("not found") << json << QByteArray() << QByteArray() << 404
                                   << int(QNetworkReply::ContentNotFoundError) << QByteArray("B") << QString();
        const QByteArray disposition = "Content-Disposition";
        // An attachment goes to a file and leaves the body empty. The rows after this one show
        // that it needs no content type.
        QTest::newRow("attachment") << QByteArray("text/yaml; charset=utf-8") << disposition
                                    << QByteArray("attachment; filename=app.yml") << 200 << ok << QByteArray()
                                    << "app.yml";
        QTest::newRow("quoted name") << QByteArray() << disposition << QByteArray("attachment; filename=\"app.yml\"")
                                     << 200 << ok << QByteArray() << "app.yml";
        // Without a usable name the file gets a generated one; an empty name and ".." end the same
        // way.
        QTest::newRow("no name") << QByteArray() << disposition << QByteArray("attachment") << 200 << ok
                                 << QByteArray() << "{uuid}";
        QTest::newRow("empty name") << QByteArray() << disposition << QByteArray("attachment; filename=") << 200
                                    << ok << QByteArray() << "{uuid}";
        // Only the last component of a path counts: "../x" and "/etc/x" both become "x", so the
        // server cannot choose the folder.
        QTest::newRow("parent folder") << QByteArray() << disposition << QByteArray("attachment; filename=../x")
                                       << 200 << ok << QByteArray() << "x";
        QTest::newRow("absolute") << QByteArray() << disposition << QByteArray("attachment; filename=\"/etc/x\"")
                                  << 200 << ok << QByteArray() << "x";
        QTest::newRow("dot dot") << QByteArray() << disposition << QByteArray("attachment; filename=..") << 200
                                 << ok << QByteArray() << "{uuid}";
        QTest::newRow("hidden") << QByteArray() << disposition << QByteArray("attachment; filename=.bashrc") << 200
                                << ok << QByteArray() << ".bashrc";
    }
    void replies()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, headerName);
        QFETCH(QByteArray, headerValue);
        QFETCH(int, status);
        QFETCH(int, errorType);
        QFETCH(QByteArray, body);
        QFETCH(QString, fileName);

        const QString path = QStringLiteral("/reply");
        m_http.serve(path, "B", contentType, status);
        // Set in every row, with an empty list if need be, so that the header of the row before
        // does not stay on this path.
        m_http.setHeaders(path, headerName.isEmpty() ? QList<QPair<QByteArray, QByteArray>>()
                                                     : QList<QPair<QByteArray, QByteArray>>{{headerName, headerValue}});

        // The current folder and the working folder hold a file of the same name, which
        // must stay as it was.
        const QString work = m_tmp.filePath("work");
        // Also succeeds if the folder exists, which it does from the second row on.
        QVERIFY(QDir().mkpath(work));
        // The current folder belongs to the whole process. It is put back right after the
        // exchange, before the result checks, because a failing check leaves the function at once.
        const QString oldCurrent = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work));
        // These are the names the attachment rows ask for. Each file is closed at the end of its
        // turn, so its text is on disk before the request starts.
        for (const QString &name : {QStringLiteral(".bashrc"), QStringLiteral("x"), QStringLiteral("app.yml")}) {
            QFile mine(QDir(work).filePath(name));
            QVERIFY(mine.open(QIODevice::WriteOnly));
            mine.write("mine");
        }

        ToluClientHttpRequestInput input(m_http.url(path).toString(), "GET");
        const Exchange result = run(input, 0, work);
        QDir::setCurrent(oldCurrent);

        QCOMPARE(int(result.errorType), errorType);
        QCOMPARE(result.body, body);
        QCOMPARE(result.finished, 1);
        if (fileName.isEmpty()) {
            QVERIFY(!result.file.isSet());
        } else {
            // Text that is no UUID parses to the null one, which is written as zeros, so only a
            // well-formed name in braces survives the way there and back.
            if (fileName == QLatin1String("{uuid}"))
                QVERIFY2(QUuid::fromString(result.file.requestFileName).toString() == result.file.requestFileName,
                         qPrintable(result.file.requestFileName));
            else
                QCOMPARE(result.file.requestFileName, fileName);
            const QFileInfo saved(result.file.localFileName);
            QCOMPARE(saved.fileName(), result.file.requestFileName);
            // The parent of the file's folder is the working folder: a file is saved as
            // work/<folder>/x, one level down, where it cannot meet the "x" already in work.
            QCOMPARE(QFileInfo(saved.absolutePath()).absolutePath(), QFileInfo(work).absoluteFilePath());
            QVERIFY(result.file.mimeType.endsWith(QLatin1String("|B"))); // the saved contents
            QVERIFY(!saved.exists());                                     // removed with the worker
        }
        for (const QString &name : {QStringLiteral(".bashrc"), QStringLiteral("x"), QStringLiteral("app.yml")})
            QCOMPARE(readFile(QDir(work).filePath(name)), QByteArray("mine"));
        // Just the three files from above remain, so the folder made for the download is gone too.
        // Hidden entries are listed because .bashrc is one.
        QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
    }

    void timeOut()
    {
        m_http.serve("/slow", "{}", "application/json");
        // Far longer than the 200 ms limit given to the worker, and both are well below the 20
        // seconds run() waits, so it is the worker's own limit that ends the exchange.
        m_http.setDelay("/slow", 5000);
        ToluClientHttpRequestInput input(m_http.url("/slow").toString(), "GET");
        const Exchange result = run(input, 200);
        QCOMPARE(result.finished, 1);
        QCOMPARE(result.errorType, QNetworkReply::TimeoutError);
        QCOMPARE(result.errorText, QStringLiteral("Timed out waiting for response"));
        QVERIFY(result.body.isEmpty());
    }

    void oversizedReply()
    {
        // One byte more than the limit, the smallest reply that has to be refused.
        m_http.serve("/huge", QByteArray(ToluClientHttpRequestWorker::maxReplySize + 1, 'x'), "application/json");
        ToluClientHttpRequestInput input(m_http.url("/huge").toString(), "GET");
        const Exchange result = run(input);
        m_http.serve("/huge", QByteArray(), "application/json");
        QCOMPARE(result.finished, 1);
        // The error is the same as for an unreadable reply, and the part received up to the limit
        // is not handed out.
        QCOMPARE(result.errorType, QNetworkReply::UnknownContentError);
        QVERIFY(result.body.isEmpty());
    }

    void fileElement()
    {
        ToluClientHttpFileElement element;
        QVERIFY(!element.isSet());
        element.setMimeType("text/plain");
        element.setVariableName("file");
        // The type and the variable name do not make an element set. The file name does, even when
        // no such file exists, as the next check shows.
        QVERIFY(!element.isSet());

        element.setFileName(m_tmp.filePath("missing.txt"));
        QVERIFY(element.isSet());
        // Has to come before the call that logs the message. The test also fails if the message
        // does not appear.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error opening file "));
        QVERIFY(element.readContents().isEmpty());

        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error creating file "));
        // Saving does not create missing folders; it returns false and leaves nothing behind.
        QVERIFY(!element.saveToFile("v", m_tmp.filePath("no/such/folder/f"), "f", "", "x"));
        QVERIFY(!QFile::exists(m_tmp.filePath("no/such/folder/f")));

        const QString path = m_tmp.filePath("element.json");
        QVERIFY(element.saveToFile("v", path, "element.json", "", "a much longer first text"));
        // Shorter than the text before it, so the read below would show a leftover tail if the
        // file were not cut. The length counts 5 characters, the NUL and 4 more, 10 in all.
        QVERIFY(element.saveToFile("v", path, "element.json", "", QByteArray("[1,2]\0tail", 10)));
        QCOMPARE(readFile(path), QByteArray("[1,2]\0tail", 10));
        // As JSON text the contents end at the NUL, while readFile() above sees all 10 bytes.
        QCOMPARE(element.asJson(), QStringLiteral("[1,2]"));
        // The file holds an array, and anything but an object reads as an empty object.
        QCOMPARE(element.asJsonValue(), QJsonValue(QJsonObject()));
        // Writes the object to the file at once, as indented text; the last check of this test
        // relies on that.
        QVERIFY(element.fromJsonValue(QJsonObject{{"a", 1}}));
        QCOMPARE(element.asJsonValue(), QJsonValue(QJsonObject{{"a", 1}}));
        QCOMPARE(element.loadFromFile("w", path, "r", "m"), readFile(path));
        QCOMPARE(element.variableName, QStringLiteral("w"));

        // A pipe at the name is not waited on; a link there is replaced, what it leads to
        // left as it was.
        const QString pipe = m_tmp.filePath("pipe.json");
        // As in multipartBytes(), a plain open would block here; the load has to log its message
        // and return empty instead.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error opening file "));
        QVERIFY(element.loadFromFile("v", pipe, "r", "").isEmpty());
        const QString link = m_tmp.filePath("link.json");
        QVERIFY(QFile::link(path, link));
        QVERIFY(element.saveToFile("v", link, "link.json", "", "{}"));
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(readFile(link), QByteArray("{}"));
        // Still the object written through fromJsonValue() above and not "{}", so the save did not
        // follow the link.
        QCOMPARE(readFile(path), QJsonDocument(QJsonObject{{"a", 1}}).toJson());
    }
};

// Creates an application object without a GUI, so the tests need no display but have the event
// loop run() waits in. The moc include after it is required because the Q_OBJECT class is defined
// in a .cpp file.
QTEST_GUILESS_MAIN(tst_RequestWorker)
#include "tst_requestworker.moc"
