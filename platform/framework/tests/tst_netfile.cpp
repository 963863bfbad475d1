/*
 * Runs the network and local file jobs against an HTTP server inside the test process and against
 * files in a temporary folder. The server lives in the test's own thread, so it answers only while
 * a test waits in the event loop. Most tests build a job, pass it to finish() for its error code,
 * and then compare the destination, the server's files or the job's properties. The server object
 * is shared by all tests, so files stored or settings changed in one are seen by the later ones.
 */
#include "netfile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// A small HTTP/1.1 server on 127.0.0.1 that serves and stores files in
// memory. Paths below /slow/ answer after 300 ms, below /hang/ never.
class FileServer : public QObject
{
    Q_OBJECT
public:
    QHash<QByteArray, QByteArray> files; // path -> content
    // Checked before the stored files and the method, so a forced status answers GET, HEAD and PUT
    // alike.
    QHash<QByteArray, int> statusFor; // path -> forced status
    bool refuseHead = false;
    // Filled as soon as a request has arrived whole and before it is answered, so requests below
    // /hang/ are listed too.
    QList<QByteArray> requests; // "METHOD path"

    FileServer()
    {
        // Port 0 lets the system pick a free port, which url() then reads back.
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so all of them are taken.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url(const QByteArray &path) const
    {
        // The path goes in last, so a percent sign in it is not mistaken for a placeholder.
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QString::fromUtf8(path)));
    }

private:
    // Called for each piece of data that arrives. It collects the pieces per socket and returns
    // until the headers and the announced body are complete, then records the request and answers
    // it at once, later or not at all.
    void onData(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes
        // off.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        QHash<QByteArray, QByteArray> headers;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Header names do not depend on case, so they are stored in lower case for the
            // look-ups below.
            headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = headers.value("content-length", "0").toLongLong();
        // The 4 is the blank line that ends the headers. With end at 150 and a body of 62 bytes,
        // the request is complete at 216 bytes.
        if (buffer.size() < end + 4 + length) {
            return;
        }
        const QByteArray body = buffer.mid(end + 4, length);
        // This ends the life of the entry that buffer refers to, so the header lines and the body
        // are copied out before it.
        m_buffers.remove(socket);
        const QByteArray method = requestLine.value(0);
        const QByteArray path = requestLine.value(1);
        requests.append(method + ' ' + path);
        // The connection stays open without an answer, so the client has to end the wait itself.
        if (path.startsWith("/hang/")) {
            return;
        }
        // Captures copies, because the delayed answer runs after this function has returned.
        auto answer = [this, socket, method, path, body, headers] {
            if (socket) {
                respond(socket, method, path, body, headers);
            }
        };
        if (path.startsWith("/slow/")) {
            // The socket is the timer's context object: if the client hangs up and the socket is
            // deleted within the 300 ms, the answer is dropped.
            QTimer::singleShot(300, socket, answer);
        } else {
            answer();
        }
    }

    // The first case that fits decides: the truncated file, a forced status, a refused HEAD, a
    // PUT, a stored file, and last 404. Error answers to GET carry a small page, which must not
    // end up in a downloaded file.
    void respond(QTcpSocket *socket, const QByteArray &method, const QByteArray &path, const QByteArray &body,
                 const QHash<QByteArray, QByteArray> &headers)
    {
        int status = 200;
        QByteArray content;
        QByteArray extra = "Allow: GET, HEAD, PUT\r\n";
        if (path == "/truncated.ics") {
            // Promises more than it sends, then hangs up.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nBEGIN:VCAL");
            socket->disconnectFromHost();
            return;
        }
        if (statusFor.contains(path)) {
            status = statusFor.value(path);
            content = "<html>error page</html>";
        } else if (method == "HEAD" && refuseHead) {
            status = 405;
        } else if (method == "PUT") {
            // "If-None-Match: *" asks to store only if nothing is there yet; an existing file then
            // gives 412 and stays as it is.
            if (headers.value("if-none-match") == "*" && files.contains(path)) {
                status = 412;
            } else {
                // The status has to be chosen before the insert, after which the path would always
                // be found: 204 for a replaced file, 201 for a new one.
                status = files.contains(path) ? 204 : 201;
                files.insert(path, body);
            }
        } else if (files.contains(path)) {
            content = files.value(path);
        } else {
            status = 404;
            content = "<html>not found</html>";
        }
        // The length is that of the content even for HEAD, where the body is left out below. A
        // HEAD for /cal.ics thus reports 62 bytes and sends none.
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n" + extra
            + "Content-Length: " + QByteArray::number(content.size()) + "\r\nConnection: close\r\n\r\n";
        if (method != "HEAD") {
            reply += content;
        }
        socket->write(reply);
        // Closes only after the pending reply has been written out.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    // Holds the bytes of requests that are not complete yet, one entry per socket.
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// The marker text for a file that cannot be opened keeps a missing file distinct from an empty one
// in comparisons.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// Runs a started job to its result; the job must not report synchronously.
int finish(NetFile::Job *job, QString *errorText = nullptr)
{
    // The spy must exist before start(), or a result reported from within start() would go unseen.
    QSignalSpy result(job, &AsyncJob::result);
    // The callers still read the job's properties after the result, so the job must not delete
    // itself; they delete it when done.
    job->setAutoDelete(false);
    job->start();
    if (result.count() != 0) {
        qWarning("the job reported from start()");
        return -1;
    }
    // Far longer than the 500 ms the tests set as the job's own timeout, so a job that times out
    // can still report that.
    if (!result.wait(5000)) {
        qWarning("no result");
        return -2;
    }
    // At least one result has come by now, so any other count means the job reported more than
    // once.
    if (result.count() != 1) {
        return -3;
    }
    if (errorText) {
        *errorText = job->errorText();
    }
    return job->error();
}

// Holds CRLF line ends and two letters that take two bytes each in UTF-8: 60 characters but 62
// bytes. A transfer that converted line ends or counted characters would show up.
const QByteArray Calendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nSUMMARY:Grüße\r\nEND:VCALENDAR\r\n";

} // namespace

// Qt Test runs the slots in the order of their declaration, with one folder and one server for all
// of them.
class TestNetFile : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    FileServer *m_server = nullptr;
    int m_counter = 0;
    // Gives f1, f2 and so on: a new name at each call, without creating the file. The names hold
    // no dot, which the check for leftover temporaries in download() relies on.
    QString freshPath() { return m_dir.filePath(QStringLiteral("f%1").arg(++m_counter)); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_server = new FileServer;
        m_server->files.insert("/cal.ics", Calendar);
        m_server->files.insert("/slow/cal.ics", Calendar);
        // The page is 20 bytes long, the size that stat_data() expects for this folder.
        m_server->files.insert("/dir/", "<html>listing</html>");
        m_server->statusFor.insert("/forbidden.ics", 403);
        m_server->statusFor.insert("/broken.ics", 500);
        m_server->statusFor.insert("/gone.ics", 410);
    }
    void cleanupTestCase() { delete m_server; }

    // Download to a local file. A failed download leaves the old file whole.
    void download_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("error");
        QTest::newRow("answers at once") << QByteArray("/cal.ics") << 0;
        QTest::newRow("answers later") << QByteArray("/slow/cal.ics") << 0;
        QTest::newRow("missing: 111") << QByteArray("/nothing.ics") << int(NetFile::DoesNotExist);
        QTest::newRow("gone: 111") << QByteArray("/gone.ics") << int(NetFile::DoesNotExist);
        QTest::newRow("forbidden") << QByteArray("/forbidden.ics") << int(NetFile::AccessDenied);
        QTest::newRow("server error") << QByteArray("/broken.ics") << int(NetFile::ServerError);
        QTest::newRow("never answers") << QByteArray("/hang/cal.ics") << int(NetFile::Timeout);
        QTest::newRow("breaks off in the middle") << QByteArray("/truncated.ics") << int(NetFile::CannotRead);
        // Not a path on the server but a mark for download(), which swaps in a URL of its own.
        QTest::newRow("nobody listening") << QByteArray("closed-port") << int(NetFile::ConnectionFailed);
    }
    void download()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, error);
        const QString dest = freshPath();
        // Gives the failing rows something to lose: the old text must still be there afterwards.
        writeFile(dest, "old content");
        QUrl source = m_server->url(path);
        if (path == "closed-port") {
            // Listening for a moment yields a free port number; once closed, nobody listens there
            // and the connection is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            source = QUrl(QStringLiteral("http://127.0.0.1:%1/cal.ics").arg(closed.serverPort()));
            closed.close();
        }
        auto *job = new NetFile::CopyJob(source, QUrl::fromLocalFile(dest), NetFile::Overwrite, this);
        // Lies between the 300 ms of /slow/, which must succeed, and /hang/, which must end in a
        // timeout.
        job->setTimeout(500);
        QString text;
        QCOMPARE(finish(job, &text), error);
        if (error == 0) {
            QCOMPARE(readFile(dest), Calendar);
            QCOMPARE(job->percent(), 100ul);
        } else {
            QCOMPARE(readFile(dest), QByteArray("old content"));
            QVERIFY(!text.isEmpty());
            // The message has to name the URL that failed.
            QVERIFY2(text.contains(source.toDisplayString()), qPrintable(text));
        }
        // Files from freshPath() have no dot in their name, so any name with one would be a
        // leftover. This holds because stat_data(), which writes here.ics into the same folder,
        // runs later.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files).filter(QStringLiteral(".")).size(), 0); // no temporary left
        delete job;
    }

    void upload_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("sourceExists");
        QTest::addColumn<int>("error");
        QTest::newRow("new file") << QByteArray("/up/new.ics") << false << true << 0;
        QTest::newRow("replace with overwrite") << QByteArray("/cal-copy.ics") << true << true << 0;
        QTest::newRow("exists without overwrite") << QByteArray("/cal.ics") << false << true << int(NetFile::AlreadyExists);
        QTest::newRow("local source missing: 111") << QByteArray("/up/x.ics") << true << false << int(NetFile::DoesNotExist);
        // The same forced status 500 that a download reports as ServerError counts as CannotWrite
        // for an upload.
        QTest::newRow("server refuses") << QByteArray("/broken.ics") << true << true << int(NetFile::CannotWrite);
        QTest::newRow("answers later") << QByteArray("/slow/up.ics") << true << true << 0;
        QTest::newRow("never answers") << QByteArray("/hang/up.ics") << true << true << int(NetFile::Timeout);
    }
    void upload()
    {
        QFETCH(QByteArray, path);
        QFETCH(bool, overwrite);
        QFETCH(bool, sourceExists);
        QFETCH(int, error);
        // Put back before each row, so the row that replaces this file starts from a content that
        // differs from the upload.
        m_server->files.insert("/cal-copy.ics", "old");
        const QString source = freshPath();
        if (sourceExists) {
            writeFile(source, Calendar);
        }
        // No row may change this file, above all not the one that uploads to it without the
        // overwrite flag.
        const QByteArray before = m_server->files.value("/cal.ics");
        auto *job = new NetFile::CopyJob(QUrl::fromLocalFile(source), m_server->url(path),
                                         overwrite ? NetFile::Overwrite : NetFile::DefaultFlags, this);
        job->setTimeout(500);
        QCOMPARE(finish(job), error);
        if (error == 0) {
            QCOMPARE(m_server->files.value(path), Calendar);
        }
        QCOMPARE(m_server->files.value("/cal.ics"), before);
        delete job;
    }

    void stat_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("isDir");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<qint64>("size");
        // The rows are built before the first one runs, and the file stays in the folder for all
        // of them.
        const QString file = m_dir.filePath(QStringLiteral("here.ics"));
        writeFile(file, "12345");
        QTest::newRow("http file") << m_server->url("/cal.ics") << 0 << false << true << qint64(Calendar.size());
        QTest::newRow("http folder") << m_server->url("/dir/") << 0 << true << true << qint64(20);
        QTest::newRow("http answers later") << m_server->url("/slow/cal.ics") << 0 << false << true << qint64(Calendar.size());
        // A size of -1 means unknown. Failed rows expect it, and so does the local folder, which
        // exists but has no size to report.
        QTest::newRow("http missing: 111") << m_server->url("/none.ics") << int(NetFile::DoesNotExist) << false << false << qint64(-1);
        QTest::newRow("http never answers") << m_server->url("/hang/x") << int(NetFile::Timeout) << false << false << qint64(-1);
        QTest::newRow("local file") << QUrl::fromLocalFile(file) << 0 << false << true << qint64(5);
        QTest::newRow("local folder") << QUrl::fromLocalFile(m_dir.path()) << 0 << true << true << qint64(-1);
        QTest::newRow("local missing: 111") << QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("nope"))) << int(NetFile::DoesNotExist) << false << false << qint64(-1);
        // A bare path without a scheme has to be treated as a local file.
        QTest::newRow("plain path") << QUrl(file) << 0 << false << true << qint64(5);
        QTest::newRow("unsupported protocol") << QUrl(QStringLiteral("ftp://127.0.0.1/x")) << int(NetFile::UnsupportedProtocol) << false << false << qint64(-1);
        QTest::newRow("empty URL") << QUrl() << int(NetFile::MalformedUrl) << false << false << qint64(-1);
    }
    void stat()
    {
        QFETCH(QUrl, url);
        QFETCH(int, error);
        auto *job = new NetFile::StatJob(url, NetFile::SourceSide, NetFile::HideProgressInfo, this);
        job->setTimeout(500);
        QCOMPARE(finish(job), error);
        QCOMPARE(job->exists(), error == 0);
        // QTEST compares with the column of the given name in the current row, so these three need
        // no QFETCH.
        QTEST(job->isDir(), "isDir");
        QTEST(job->isWritable(), "writable");
        QTEST(job->size(), "size");
        delete job;
    }

    // A server that refuses HEAD is asked with GET.
    void statWithoutHead()
    {
        m_server->refuseHead = true;
        // Drops the requests of earlier tests, as the whole list is compared below, including the
        // order of HEAD before GET.
        m_server->requests.clear();
        auto *job = new NetFile::StatJob(m_server->url("/cal.ics"), NetFile::SourceSide, NetFile::DefaultFlags, this);
        QCOMPARE(finish(job), 0);
        QVERIFY(job->exists());
        QCOMPARE(m_server->requests, (QList<QByteArray>{"HEAD /cal.ics", "GET /cal.ics"}));
        delete job;
        // The server is shared, so HEAD is accepted again for the tests that follow.
        m_server->refuseHead = false;
    }

    void localCopy_data()
    {
        QTest::addColumn<bool>("sourceExists");
        QTest::addColumn<bool>("destExists");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<int>("error");
        QTest::newRow("new destination") << true << false << false << 0;
        QTest::newRow("replace") << true << true << true << 0;
        QTest::newRow("destination exists") << true << true << false << int(NetFile::AlreadyExists);
        QTest::newRow("source missing: 111") << false << true << true << int(NetFile::DoesNotExist);
    }
    void localCopy()
    {
        QFETCH(bool, sourceExists);
        QFETCH(bool, destExists);
        QFETCH(bool, overwrite);
        QFETCH(int, error);
        const QString source = freshPath();
        const QString dest = freshPath();
        // 3145745 bytes in all. The odd size leaves a shorter last piece for any even chunk size.
        QByteArray big(3 * 1024 * 1024 + 17, 'a'); // several chunks
        // A single different byte makes the content depend on position, so a misplaced first chunk
        // would be noticed.
        big[12345] = 'b';
        if (sourceExists) {
            writeFile(source, big);
        }
        if (destExists) {
            writeFile(dest, "old");
        }
        auto *job = NetFile::copy(QUrl::fromLocalFile(source), QUrl::fromLocalFile(dest),
                                  overwrite ? NetFile::Overwrite : NetFile::DefaultFlags, this);
        QSignalSpy percent(job, &AsyncJob::percentChanged);
        QCOMPARE(finish(job), error);
        // After a failure the destination must be as before: "old" if it existed, otherwise still
        // missing.
        QCOMPARE(readFile(dest), error == 0 ? big : (destExists ? QByteArray("old") : QByteArray("<missing>")));
        if (error == 0) {
            // Two or more signals show that progress is reported on the way and not just at the
            // end.
            QVERIFY(percent.count() >= 2);
            QCOMPARE(job->percent(), 100ul);
        }
        delete job;
    }

    // Killing a hanging transfer ends it without a result and leaves the destination alone.
    void killWhileHanging()
    {
        const QString dest = freshPath();
        writeFile(dest, "old");
        // There is no start() call here: the wait below relies on the job from copy() starting by
        // itself. It keeps its automatic deletion, which the QPointer makes visible by turning
        // null.
        QPointer<NetFile::CopyJob> job = NetFile::copy(m_server->url("/hang/k"), QUrl::fromLocalFile(dest), NetFile::Overwrite, this);
        QSignalSpy result(job.data(), &AsyncJob::result);
        // Killed while the server holds the request, not before it is sent.
        QTRY_VERIFY(m_server->requests.contains("GET /hang/k"));
        QVERIFY(job->kill(AsyncJob::Quietly));
        QTRY_VERIFY(job.isNull());
        // Checked only once the job is gone, so a result sent at any time up to its deletion would
        // have been counted.
        QCOMPARE(result.count(), 0);
        QCOMPARE(readFile(dest), QByteArray("old"));
    }

    void parentUrl_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QUrl>("parent");
        QTest::newRow("http file") << QUrl("https://h.test/a/b.ics") << QUrl("https://h.test/a/");
        // The closing slash belongs to the last segment, so the parent of /a/b/ is /a/ and not
        // /a/b/.
        QTest::newRow("http folder") << QUrl("https://h.test/a/b/") << QUrl("https://h.test/a/");
        // User and port are kept, as they are part of reaching the folder; query and fragment
        // belong to the file alone.
        QTest::newRow("query and fragment dropped") << QUrl("https://u@h.test:8080/a/b.ics?x=1#y") << QUrl("https://u@h.test:8080/a/");
        QTest::newRow("top level") << QUrl("https://h.test/b.ics") << QUrl("https://h.test/");
        // Going up stops here, so code that climbs step by step has to compare the result with its
        // input to find the end.
        QTest::newRow("root is its own parent") << QUrl("https://h.test/") << QUrl("https://h.test/");
        QTest::newRow("no path") << QUrl("https://h.test") << QUrl("https://h.test/");
        QTest::newRow("local file") << QUrl::fromLocalFile("/home/u/cal.ics") << QUrl::fromLocalFile("/home/u/");
        QTest::newRow("local root") << QUrl::fromLocalFile("/") << QUrl::fromLocalFile("/");
    }
    void parentUrl()
    {
        QFETCH(QUrl, url);
        QFETCH(QUrl, parent);
        QCOMPARE(NetFile::parentUrl(url), parent);
    }
};

// Runs the tests with a QCoreApplication, whose event loop the sockets and timers need, but
// without a GUI.
QTEST_GUILESS_MAIN(TestNetFile)
#include "tst_netfile.moc"
