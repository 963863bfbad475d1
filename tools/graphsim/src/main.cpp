// graphsim: a Microsoft Graph v1.0 simulator on 127.0.0.1.
#include "graphsim/simserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTextStream>

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Shared by the signal handler, which can be passed no context of its own, and the event loop: the
// handler writes to [1], the notifier in main reads from [0]. Both are -1 until socketpair
// succeeds.
int signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char c = 1;
    // write is among the few calls that POSIX allows in a signal handler. The result is taken only
    // to silence the unused-result warning, as a handler has no way to report a failure.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &c, 1);
}

} // namespace

// Sets the server up from the options, listens, then runs the event loop until a stop signal.
// Returns 2 for unusable options or input files, 1 if the socket or the signal handling cannot be
// set up, and otherwise the status of the event loop.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("graphsim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Microsoft Graph v1.0 simulator for tests, benchmarks and demos (listens on 127.0.0.1 only)."));
    parser.addHelpOption();
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Load the mailbox from a JSON seed file."), QStringLiteral("FILE"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("TCP port (0: any free port)."), QStringLiteral("PORT"), QStringLiteral("0"));
    const QCommandLineOption tokenOption(QStringLiteral("token"), QStringLiteral("Accept this bearer token (repeatable)."), QStringLiteral("TOKEN"));
    const QCommandLineOption tokenFileOption(QStringLiteral("token-file"), QStringLiteral("Accept the bearer token held in FILE."), QStringLiteral("FILE"));
    const QCommandLineOption generateOption(QStringLiteral("generate"),
                                            QStringLiteral("Add generated objects: messages[,events[,contacts[,tasks]]]."), QStringLiteral("N[,N,N,N]"));
    const QCommandLineOption controlOption(QStringLiteral("control"), QStringLiteral("Enable the control endpoints below /_graphsim."));
    const QCommandLineOption publicOption(QStringLiteral("public-url"),
                                          QStringLiteral("Service root used in nextLink/deltaLink, e.g. a proxy in front (without a path: /v1.0 below it)."), QStringLiteral("URL"));
    const QCommandLineOption pageOption(QStringLiteral("page-size"), QStringLiteral("Default page size (10)."), QStringLiteral("N"));
    const QCommandLineOption noticesOption(QStringLiteral("change-notices"),
                                           QStringLiteral("Report updated messages in incremental deltas without their envelope."));
    const QCommandLineOption concurrencyOption(QStringLiteral("mailbox-concurrency"),
                                               QStringLiteral("Concurrent requests per mailbox before 429 ApplicationThrottled (4; 0: no limit)."), QStringLiteral("N"));
    parser.addOptions({seedOption, portOption, tokenOption, tokenFileOption, generateOption, controlOption, publicOption, pageOption, noticesOption,
                       concurrencyOption});
    // Does not return for --help, an unknown option or a missing option value: Qt prints its text
    // and exits the process.
    parser.process(app);

    QTextStream err(stderr);
    GraphSim::SimServer server;
    // The seed must be loaded before --generate is handled, because loadSeed resets the mailbox
    // and would discard generated objects. In this order the two options add up.
    if (parser.isSet(seedOption)) {
        QFile file(parser.value(seedOption));
        if (!file.open(QIODevice::ReadOnly)) {
            err << "graphsim: cannot read the seed file " << file.fileName() << ": " << file.errorString() << Qt::endl;
            return 2;
        }
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
        // The isObject test catches files that are valid JSON but hold an array at the top, for
        // which the parser reports no error.
        if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
            err << "graphsim: the seed file " << file.fileName() << " is not a JSON object: " << parseError.errorString() << Qt::endl;
            return 2;
        }
        QString why;
        if (!server.mailbox()->loadSeed(doc.object(), &why)) {
            err << "graphsim: the seed file " << file.fileName() << " is invalid: " << why << Qt::endl;
            return 2;
        }
    }
    if (parser.isSet(generateOption)) {
        const QStringList parts = parser.value(generateOption).split(QLatin1Char(','));
        int counts[4] = {0, 0, 0, 0};
        // Counts left out stay 0: "500,20" makes 500 messages, 20 events and no contacts or tasks.
        // Parts after the fourth are not read, and an empty part, as in "5,,3", fails to parse and
        // is refused.
        for (int i = 0; i < parts.size() && i < 4; ++i) {
            bool ok = false;
            counts[i] = parts[i].toInt(&ok);
            if (!ok || counts[i] < 0) {
                err << "graphsim: --generate takes up to four non-negative counts, got " << parser.value(generateOption) << Qt::endl;
                return 2;
            }
        }
        server.mailbox()->generate(counts[0], counts[1], counts[2], counts[3]);
    }
    QStringList tokens = parser.values(tokenOption);
    if (parser.isSet(tokenFileOption)) {
        QFile file(parser.value(tokenFileOption));
        if (!file.open(QIODevice::ReadOnly)) {
            err << "graphsim: cannot read the token file " << file.fileName() << ": " << file.errorString() << Qt::endl;
            return 2;
        }
        // Trimmed because text files usually end in a newline, which would otherwise become part
        // of the token and keep it from matching.
        tokens.append(QString::fromUtf8(file.readAll()).trimmed());
    }
    // Only a warning: the server still starts.
    if (tokens.isEmpty())
        err << "graphsim: no --token given; every Graph request will be refused with 401" << Qt::endl;
    for (const QString &t : tokens)
        server.addAccessToken(t);
    if (parser.isSet(pageOption))
        server.setDefaultPageSize(parser.value(pageOption).toInt());
    if (parser.isSet(concurrencyOption)) {
        // toInt returns 0 for text that is not a number, and 0 is a real setting here (no limit),
        // so valid is what tells "0" from a typing error.
        bool valid = false;
        const int limit = parser.value(concurrencyOption).toInt(&valid);
        if (!valid || limit < 0) {
            err << "graphsim: --mailbox-concurrency takes a non-negative count, got " << parser.value(concurrencyOption) << Qt::endl;
            return 2;
        }
        server.setMailboxConcurrencyLimit(limit);
    }
    server.setChangeNoticesForUpdates(parser.isSet(noticesOption));
    server.setControlEnabled(parser.isSet(controlOption));
    if (parser.isSet(publicOption))
        server.setPublicBaseUrl(QUrl(parser.value(publicOption)));
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // The range is checked on the wider type, since the cast to quint16 below would wrap 65536 to
    // 0, which means any free port. A negative number already fails in toUInt.
    if (!ok || port > 65535) {
        err << "graphsim: invalid port " << parser.value(portOption) << Qt::endl;
        return 2;
    }
    if (!server.listen(quint16(port))) {
        err << "graphsim: cannot listen on 127.0.0.1:" << port << Qt::endl;
        return 1;
    }
    // SIGTERM and SIGINT end the event loop: the handler only writes a byte
    // to a socket pair, which the loop reads (nothing else is safe in a handler).
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        err << "graphsim: cannot set up signal handling: " << qt_error_string(errno) << Qt::endl;
        return 1;
    }
    // The socket pair carries the signal into normal code. A byte written before app.exec() starts
    // waits in the socket until the loop polls it, so an early signal is not lost, whereas a
    // quit() called before the loop runs would have no effect.
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] {
        char c;
        if (::read(signalPipe[0], &c, 1) == 1)
            QCoreApplication::quit();
    });
    // The keyword struct is needed because a function has the same name. The handlers are
    // installed only now, after socketpair has filled signalPipe, so that onStopSignal has a valid
    // descriptor to write to.
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts are resumed where the system supports it, instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // Printed last, once the port is open and the handlers are in place, so a script that has read
    // the line can connect or send SIGTERM at once. Warnings and errors go to stderr and do not
    // mix with it.
    QTextStream out(stdout);
    // One line that scripts wait for and parse: the service root.
    out << "graphsim listening on " << server.serviceRoot().toString() << Qt::endl;
    // Blocks until the notifier calls quit(), which makes the status 0.
    const int status = app.exec();
    err << "graphsim: stopped" << Qt::endl;
    return status;
}
