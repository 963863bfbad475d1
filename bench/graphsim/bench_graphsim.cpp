// Serves a full message delta of one large folder from the simulator program
// over loopback and prints the throughput, for the envelope fields the mail
// sync asks for and for whole messages.
//
//   bench_graphsim [messages] [page size]
//
// Goal: 100,000 messages in pages of 200 at 50 MB/s of JSON or more, so that
// the simulator is never the bottleneck of the agent's benchmarks.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>

namespace {

// Starts the simulator as a child process, waits for the line that tells its address, and follows
// a full message delta twice, first with selected fields and then with whole messages. Requests go
// out one after another, because the link to each page comes from the page before. A run counts as
// good only if it had no error and delivered as many messages as were ordered; otherwise the
// program exits with 1. Missing the speed goal is only printed. This token is given to the
// simulator at its start and sent with every request.
const QByteArray kToken = "bench-token";

// A round is complete only when error is empty. After a failure the counts cover the pages read so
// far and seconds is still 0, so error must be checked before dividing by it.
struct Round {
    qint64 bytes = 0;
    int pages = 0;
    int objects = 0;
    double seconds = 0;
    QString error;
};

Round fullDelta(QNetworkAccessManager &nam, const QString &first)
{
    Round round;
    QElapsedTimer timer;
    timer.start();
    QString next = first;
    while (!next.isEmpty()) {
        QNetworkRequest request{QUrl(next)};
        request.setRawHeader("Authorization", "Bearer " + kToken);
        request.setRawHeader("Prefer", "IdType=\"ImmutableId\"");
        QNetworkReply *reply = nam.get(request);
        // Makes the asynchronous request wait here: the local loop ends when the reply finishes or
        // after 60 seconds. The timer is bound to the loop, so one that has not fired goes away
        // with it.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        // Without an HTTP response the attribute is invalid and converts to 0, so a refused
        // connection ends the round as "page 1 answered 0".
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        if (status != 200) {
            // The page is not counted yet at this point, hence the 1 added; the message about
            // missing links below comes after the count.
            round.error = QStringLiteral("page %1 answered %2").arg(round.pages + 1).arg(status);
            return round;
        }
        round.bytes += body.size();
        ++round.pages;
        // The client does only what it must to follow the pages, so that the
        // figure is the simulator's: the next link, and a count of the objects.
        round.objects += int(body.count("\"@odata.type\":\"#microsoft.graph.message\""));
        // Must be empty before the search, since a page without a next link is what ends the loop.
        next.clear();
        const QByteArray marker = "\"@odata.nextLink\":\"";
        const qsizetype at = body.indexOf(marker);
        if (at >= 0) {
            // The link runs from behind the marker to the next quote: a marker of 19 bytes found
            // at 100 puts the start at 119, and a quote at 180 gives 61 bytes. This relies on JSON
            // without spaces around the colon and on links without escapes.
            const qsizetype start = at + marker.size();
            next = QString::fromUtf8(body.mid(start, body.indexOf('"', start) - start));
        } else if (!body.contains("\"@odata.deltaLink\"")) {
            round.error = QStringLiteral("page %1 has neither a next nor a delta link").arg(round.pages);
            return round;
        }
    }
    round.seconds = double(timer.nsecsElapsed()) / 1e9;
    return round;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int messages = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    const int pageSize = argc > 2 ? QByteArray(argv[2]).toInt() : 200;

    QElapsedTimer startUp;
    startUp.start();
    QProcess sim;
    // Passes the simulator's error output through to the terminal, while its standard output stays
    // readable for the start-up line.
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 leaves the choice of a free port to the system, so the address is known only from the
    // line the simulator prints.
    sim.start(QStringLiteral(GRAPHSIM_PROGRAM), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--token"), QString::fromLatin1(kToken),
                                                 QStringLiteral("--generate"), QString::number(messages)});
    if (!sim.waitForStarted(10000)) {
        std::fprintf(stderr, "bench_graphsim: cannot start %s\n", GRAPHSIM_PROGRAM);
        return 1;
    }
    // Goes on until a whole line has arrived or the process has ended. If it ends early, the line
    // does not match below and the program stops with an error.
    while (!sim.canReadLine() && sim.state() == QProcess::Running)
        sim.waitForReadyRead(120000);
    const QString line = QString::fromUtf8(sim.readLine()).trimmed();
    const auto m = QRegularExpression(QStringLiteral("^graphsim listening on (\\S+)$")).match(line);
    if (!m.hasMatch()) {
        std::fprintf(stderr, "bench_graphsim: unexpected start-up line '%s'\n", qPrintable(line));
        return 1;
    }
    const double startSeconds = double(startUp.nsecsElapsed()) / 1e9;
    const QString root = m.captured(1);
    std::printf("graphsim: %d messages generated and listening after %.2f s\n", messages, startSeconds);

    QNetworkAccessManager nam;
    const struct { const char *name; QString select; } runs[] = {
        {"envelope fields", QStringLiteral("&$select=id,isRead,flag,subject,from,toRecipients,ccRecipients,bccRecipients,replyTo,"
                                           "sentDateTime,receivedDateTime,internetMessageId,parentFolderId,categories,importance")},
        {"whole messages", QString()},
    };
    int failures = 0;
    for (const auto &run : runs) {
        const Round r = fullDelta(nam, root + QStringLiteral("/me/mailFolders/inbox/messages/delta?$top=%1").arg(pageSize) + run.select);
        // The count catches a delta that ended properly but was short or too long; the printed
        // error is then empty and the two numbers tell the difference.
        if (!r.error.isEmpty() || r.objects != messages) {
            std::printf("%-16s FAILED: %s (%d of %d messages)\n", run.name, qPrintable(r.error), r.objects, messages);
            ++failures;
            continue;
        }
        // Megabytes are millions of bytes here: 150,000,000 bytes in 2.5 s are 60 MB/s, which
        // meets the goal.
        const double mbps = double(r.bytes) / 1e6 / r.seconds;
        std::printf("%-16s %d pages, %.1f MB in %.2f s: %.1f MB/s, %.0f messages/s (goal 50 MB/s: %s)\n", run.name, r.pages,
                    double(r.bytes) / 1e6, r.seconds, mbps, double(r.objects) / r.seconds, mbps >= 50 ? "met" : "MISSED");
    }
    sim.terminate();
    sim.waitForFinished(10000);
    return failures ? 1 : 0;
}
