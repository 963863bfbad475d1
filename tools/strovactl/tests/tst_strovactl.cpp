// strovactl against a fake resource process on the session bus: instances,
// settings, start, wait, synchronisation, the collection tree, items, a flag
// change replayed to the agent, and stopping it.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Drives the strovactl program as a child process and checks its exit codes, its output and the
// traces it leaves. Test slots go through ctl(), which runs a command under the shared environment
// m_env and returns a Run; ok() wraps it for commands that must succeed. Agents run in processes
// of their own, so what they did is read back from the observer log that the ObserverLog setting
// names, mostly by polling. Slots that alter m_env put it back before a check can leave the slot,
// because later slots inherit it.
struct Run {
    // Stays -1 when the program did not finish or crashed, so a comparison with 0, 1 or 2 cannot
    // pass by accident.
    int exitCode = -1;
    QString out;
    QString err;
};
} // namespace

// Qt Test runs the private slots in the order of their declaration on this one object. The store
// in m_dir therefore fills up from slot to slot, and a slot that needs a store of its own points
// STROVA_STORE elsewhere for a while.
class TestStrovaCtl : public QObject
{
    Q_OBJECT

private:
    // Holds the store, the configuration, the logs and the files the slots write. It is removed
    // when the test object is destroyed, which is after cleanupTestCase() has stopped the agents.
    QTemporaryDir m_dir;
    // The environment given to the processes ctl() starts; the test's own environment is not
    // touched. A variable set here for one start stays with the process that was started, even
    // after it is removed here again.
    QProcessEnvironment m_env;
    // Identifiers handed out by createAgent(), for cleanupTestCase() to stop. Agents that a slot
    // creates directly through ok() or ctl() are not in it, so such a slot has to stop what it
    // started.
    QStringList m_started;
    // The store the read-only cases copy, with its agent, inbox and one of its items.
    QString m_readOnlySource;
    // These are filled together with m_readOnlySource by the first readOnlyStore() row that gets
    // that far, and mean nothing while that path is empty.
    QString m_readOnlyAgent;
    QString m_readOnlyInbox;
    QString m_readOnlyItem;

    // Returns the permission bits, including set-id and sticky, or -1 when the path cannot be
    // examined. As -1 equals no real mode, a missing file fails the comparison with 0600 or 0700.
    static int fileMode(const QString &path)
    {
        struct stat st;
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }

    // Blocks until the program ends or the time is up. The program can be replaced by a shell or
    // another launcher, in which case the path of strovactl has to be among the arguments.
    Run ctl(const QStringList &arguments, int timeoutMs = 60000, const QString &program = QStringLiteral(STROVACTL_PATH))
    {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.start(program, arguments);
        Run run;
        // This is also false when the program could not be started, so that case too ends with
        // exit code -1 and the message below.
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            // Collects the killed child before the QProcess is destroyed, which must not happen
            // while the process still runs.
            process.waitForFinished();
            run.err = QStringLiteral("strovactl %1 did not finish").arg(arguments.join(QLatin1Char(' ')));
            return run;
        }
        // After a crash exitCode() carries no usable value, so the exit status is asked first and
        // a crash becomes -1.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    /** Runs strovactl and expects success; returns its standard output. */
    QString ok(const QStringList &arguments)
    {
        const Run run = ctl(arguments);
        if (run.exitCode != 0) {
            qWarning().noquote() << "strovactl" << arguments.join(QLatin1Char(' ')) << "exit" << run.exitCode << run.err;
        }
        // A helper that returns a value cannot use QVERIFY, so a failure comes back as marked
        // text. A caller that expects "0 pending" at the start then fails its own check and can
        // print the reason with it.
        return run.exitCode == 0 ? run.out : QStringLiteral("<failed: %1>").arg(run.err);
    }

    QString createAgent(const QStringList &settings)
    {
        QStringList arguments{QStringLiteral("agent"), QStringLiteral("create"), QStringLiteral("fakeagent")};
        // Each setting becomes a pair of arguments: {"Greeting=hello"} gives "agent create
        // fakeagent --set Greeting=hello".
        for (const QString &setting : settings) {
            arguments << QStringLiteral("--set") << setting;
        }
        const QString identifier = ok(arguments).trimmed();
        // Recorded before the caller starts the agent, so that it is stopped at the end even if
        // the calling slot fails halfway.
        m_started.append(identifier);
        return identifier;
    }

    // The file the fake agent records its calls in once ObserverLog is set to it. It is not the
    // log under agents/, which takes the output of the agent's process.
    QString logPath(const QString &identifier) const
    {
        return m_dir.filePath(identifier + QStringLiteral(".log"));
    }

    // Reads the whole file anew on each call, so a polling check sees lines added meanwhile. A
    // file that does not exist yet gives an empty list, and the poll simply goes on.
    QStringList logLines(const QString &identifier) const
    {
        QFile file(logPath(identifier));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    /** The line of the tree listing that names the collection, or empty. */
    static QString lineWith(const QString &listing, const QString &needle)
    {
        // The first matching line wins, so the needle has to be specific enough. An empty result
        // fails a check for contained text but passes a negated one.
        for (const QString &line : listing.split(QLatin1Char('\n'))) {
            if (line.contains(needle)) {
                return line;
            }
        }
        return QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Services are looked up on this bus from the test itself, and the child processes get its
        // address through the environment copied below.
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the test needs a session bus (run it under dbus-run-session)");
        QVERIFY(m_dir.isValid());
        // Starts from the real environment, which carries PATH and the session bus address, and
        // then redirects the store, configuration and data into m_dir so that the user's own files
        // are not used.
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("STROVA_STORE"), m_dir.filePath(QStringLiteral("store.sqlite")));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        m_env.insert(QStringLiteral("STROVA_AGENT_PATH"), QStringLiteral(FAKEAGENT_DIR));
        // The settings page in settingsPagePlugin() needs a Qt platform; offscreen provides one
        // without a display.
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    void cleanupTestCase()
    {
        // Leave no agent running on the bus, whatever failed.
        for (const QString &identifier : std::as_const(m_started)) {
            // Agents that their slot already stopped are asked again. The result is ignored, since
            // there is nothing left to check here.
            ctl({QStringLiteral("agent"), QStringLiteral("stop"), identifier});
        }
    }

    // The rows tell two exit codes apart: 2 for a call that is malformed, such as an unknown
    // command or an id that is no number, and 1 for a well-formed call that cannot be carried out.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")} << 2 << QStringLiteral("Unknown command");
        QTest::newRow("bad type") << QStringList{QStringLiteral("agent"), QStringLiteral("create"), QStringLiteral("../evil")} << 1
                                  << QStringLiteral("not a valid agent type");
        QTest::newRow("no such instance") << QStringList{QStringLiteral("agent"), QStringLiteral("start"), QStringLiteral("nobody_0")}
                                          << 1 << QStringLiteral("nobody_0");
        // No agent has been created in the store when this row runs in the normal order, so no
        // collection can have the id 999.
        QTest::newRow("items of a missing collection") << QStringList{QStringLiteral("items"), QStringLiteral("999")} << 1
                                                       << QStringLiteral("999");
        QTest::newRow("collection id not a number") << QStringList{QStringLiteral("items"), QStringLiteral("inbox")} << 2
                                                    << QStringLiteral("must be a number");
        QTest::newRow("sync of a stopped agent") << QStringList{QStringLiteral("sync"), QStringLiteral("fakeagent_77")} << 1
                                                 << QStringLiteral("not running");
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const Run run = ctl(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // Errors must stay off standard output, or a script that captures the output would take
        // the message for a result.
        QVERIFY(run.out.isEmpty());
    }

    void missingProgram()
    {
        // Creating an instance works without a program for its type; the lack shows at the start.
        // createAgent() is not used, as no process comes up that would have to be stopped.
        const QString identifier = ok({QStringLiteral("agent"), QStringLiteral("create"), QStringLiteral("noprogram")}).trimmed();
        // The first instance of a type in a store gets the number 0.
        QCOMPARE(identifier, QStringLiteral("noprogram_0"));
        const Run run = ctl({QStringLiteral("agent"), QStringLiteral("start"), identifier});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QLatin1String("No program for the agent type \"noprogram\"")), qPrintable(run.err));
        QVERIFY2(run.err.contains(QLatin1String("STROVA_AGENT_PATH")), qPrintable(run.err));
        ok({QStringLiteral("agent"), QStringLiteral("remove"), identifier});
        // The instance must be gone again, because the store is shared with the slots that follow.
        QVERIFY(!ok({QStringLiteral("agent"), QStringLiteral("list")}).contains(identifier));
    }

    // A program that ends before it is on the bus is reported at once, with where its output went.
    void programEndsEarly()
    {
        // The program is found by the name of the agent type, so the file is called deadagent like
        // the type created below.
        QFile script(m_dir.filePath(QStringLiteral("bin/deadagent")));
        QVERIFY(QDir().mkpath(QFileInfo(script).absolutePath()));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho 'no account here' >&2\nexit 3\n");
        // Closing writes out the buffered script and lets go of the file; Linux refuses to execute
        // a file that is still open for writing.
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QProcessEnvironment saved = m_env;
        // The search path is a list separated by colons. The script's folder comes first and the
        // usual one stays in it.
        m_env.insert(QStringLiteral("STROVA_AGENT_PATH"), QFileInfo(script).absolutePath() + QLatin1Char(':') + QStringLiteral(FAKEAGENT_DIR));
        const QString identifier = ok({QStringLiteral("agent"), QStringLiteral("create"), QStringLiteral("deadagent")}).trimmed();
        QElapsedTimer timer;
        timer.start();
        const Run run = ctl({QStringLiteral("agent"), QStringLiteral("start"), identifier});
        // Restored before the first check on the result, because a failing QCOMPARE leaves the
        // slot at once and later slots would keep the altered search path.
        m_env = saved;
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QLatin1String("ended before it appeared on the session bus")), qPrintable(run.err));
        // Ten seconds is loose for a script that exits immediately, yet it shows that the command
        // noticed the exit and did not sit out a long wait.
        QVERIFY(timer.elapsed() < 10000);
        // The agents' logs lie in a folder beside the store: for store.sqlite in m_dir this is
        // agents/<identifier>.log in m_dir.
        const QString log = m_dir.filePath(QStringLiteral("agents/") + identifier + QStringLiteral(".log"));
        QVERIFY2(run.err.contains(log), qPrintable(run.err));
        QFile output(log);
        QVERIFY(output.open(QIODevice::ReadOnly));
        // The script wrote this to standard error, so the log must capture that stream as well.
        QVERIFY(output.readAll().contains("no account here"));
    }

    // The road a demo script takes, step by step.
    void fullRoad()
    {
        const QString identifier = createAgent({QStringLiteral("Greeting=hello")});
        // The number is left open, since it depends on how many agents of this type were created
        // before.
        QVERIFY2(QRegularExpression(QStringLiteral("^fakeagent_\\d+$")).match(identifier).hasMatch(), qPrintable(identifier));
        ok({QStringLiteral("agent"), QStringLiteral("config"), identifier, QStringLiteral("ObserverLog=") + logPath(identifier)});

        // Settings as written.
        const QString settings = ok({QStringLiteral("agent"), QStringLiteral("config"), identifier});
        // The line break belongs to the expected text: it pins the end of the value, so "hello2"
        // would not match.
        QVERIFY2(settings.contains(QLatin1String("General/Greeting=hello\n")), qPrintable(settings));

        // Listed and stopped before the start.
        QString list = ok({QStringLiteral("agent"), QStringLiteral("list")});
        // Columns are separated by tabs and the state is the last one, so matching the end of the
        // line cannot hit an instance name by mistake.
        QVERIFY2(lineWith(list, identifier).endsWith(QLatin1String("\tstopped")), qPrintable(list));

        // Start and wait until it reports Ready. The output is read through a pipe, as a script
        // does: the agent must not hold the pipe open after strovactl has ended.
        const Run start = ctl({QStringLiteral("-c"), QStringLiteral("\"$0\" agent start \"$1\" --wait --timeout 30 | cat; exit ${PIPESTATUS[0]}"),
                               QStringLiteral(STROVACTL_PATH), identifier},
                              40000, QStringLiteral("/bin/bash"));
        // The shell passes on the exit code of strovactl through PIPESTATUS and not that of cat.
        // cat ends when the last writer closes the pipe, so an agent holding it open would run
        // ctl() into its 40 seconds and leave -1 here.
        QVERIFY2(start.exitCode == 0, qPrintable(start.err));
        // The agent's service name is this prefix followed by its identifier. Asking the bus
        // directly confirms the start without relying on strovactl's own report.
        QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Strova.Resource.") + identifier));
        const QString status = ok({QStringLiteral("agent"), QStringLiteral("status"), identifier});
        QVERIFY2(status.contains(QLatin1String("idle \"Ready: hello\"")), qPrintable(status));

        // A setting changed while it runs reaches it as a reload.
        ok({QStringLiteral("agent"), QStringLiteral("config"), identifier, QStringLiteral("Greeting=again")});
        // The config command can return before the agent has read the change, so the log is polled
        // for up to 10 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(logLines(identifier).contains(QStringLiteral("reload Greeting=again")), 10000);

        // Synchronise and wait for the tree and the items.
        const Run sync = ctl({QStringLiteral("sync"), identifier, QStringLiteral("--wait"), QStringLiteral("--timeout"), QStringLiteral("30")});
        QVERIFY2(sync.exitCode == 0, qPrintable(sync.err));

        const QString tree = ok({QStringLiteral("list"), QStringLiteral("--resource"), identifier});
        // Four lines: the top folder "Fake Account" and, below it, Inbox, Sent Items and Calendar.
        QCOMPARE(tree.count(QLatin1Char('\n')), 4);
        const QString top = lineWith(tree, QStringLiteral("Fake Account"));
        QVERIFY2(top.contains(QLatin1String("rid=root")) && top.contains(QLatin1String("resource=") + identifier), qPrintable(tree));
        const QString inboxLine = lineWith(tree, QStringLiteral("Inbox"));
        // Two leading spaces stand for one level below the top folder.
        QVERIFY2(inboxLine.startsWith(QLatin1String("  ")) && inboxLine.contains(QLatin1String("rid=inbox"))
                     && inboxLine.contains(QLatin1String("message/rfc822")) && inboxLine.contains(QLatin1String("special=inbox")),
                 qPrintable(tree));
        QVERIFY2(lineWith(tree, QStringLiteral("Sent Items")).contains(QLatin1String("special=sent-mail")), qPrintable(tree));
        QVERIFY2(lineWith(tree, QStringLiteral("Calendar")).contains(QLatin1String("application/x-vnd.strova.calendar.event")), qPrintable(tree));
        // An empty line would pass this negated check, so the check before it has to establish
        // first that the Calendar line exists.
        QVERIFY2(!lineWith(tree, QStringLiteral("Calendar")).contains(QLatin1String("special=")), qPrintable(tree));

        // The JSON form carries the same.
        const QJsonArray collections =
            QJsonDocument::fromJson(ok({QStringLiteral("--json"), QStringLiteral("list"), QStringLiteral("--resource"), identifier}).toUtf8())
                .object()
                .value(QLatin1String("collections"))
                .toArray();
        QCOMPARE(collections.size(), 4);
        // Stays -1 if no collection has the remote id "inbox", and the check after the loop then
        // fails.
        qint64 inboxId = -1;
        for (const QJsonValue &value : collections) {
            const QJsonObject collection = value.toObject();
            if (collection.value(QLatin1String("remoteId")).toString() == QLatin1String("inbox")) {
                inboxId = collection.value(QLatin1String("id")).toInteger();
                QCOMPARE(collection.value(QLatin1String("special")).toString(), QStringLiteral("inbox"));
            }
        }
        QVERIFY(inboxId > 0);

        // One line per item.
        const QString items = ok({QStringLiteral("items"), QString::number(inboxId)});
        const QStringList itemLines = items.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The listing ends with a line break; skipping empty parts keeps that from counting as a
        // fourth item.
        QCOMPARE(itemLines.size(), 3);
        QVERIFY2(itemLines.at(0).contains(QLatin1String("rid=msg-1")) && itemLines.at(0).contains(QLatin1String("flags=\\Seen")), qPrintable(items));
        QVERIFY2(itemLines.at(1).contains(QLatin1String("rid=msg-2")) && itemLines.at(1).contains(QLatin1String("message/rfc822")), qPrintable(items));
        // The item's id is the first field of the line, up to the first space. The commands below
        // take that id, which stays the same when the remote id changes.
        const QString secondId = itemLines.at(1).section(QLatin1Char(' '), 0, 0);

        // The agent's own synchronisation is not replayed to it.
        QVERIFY(logLines(identifier).contains(QStringLiteral("retrieveItems inbox")));
        // Lines for changes offered to the agent begin with "item" or "collection". "retrieveItems
        // inbox" does not, because the pattern is tied to the start of the line, so the expected
        // result is an empty list.
        QCOMPARE(logLines(identifier).filter(QRegularExpression(QStringLiteral("^(item|collection)"))), QStringList());

        // A flag change reaches the observer once; its commit (a new remote id) shows.
        ok({QStringLiteral("flags"), secondId, QStringLiteral("--add"), QStringLiteral("\\Flagged")});
        // Comparing the whole list also rules out a second line. Added flags follow the plus and
        // removed ones the minus, so a lone "-" at the end means that nothing was removed.
        QTRY_COMPARE_WITH_TIMEOUT(logLines(identifier).filter(QStringLiteral("itemsFlagsChanged")),
                                  QStringList{QStringLiteral("itemsFlagsChanged msg-2 +\\Flagged -")}, 10000);
        // The agent answers the change by giving the item a new remote id, msg-2 becoming
        // msg-2-v2. The listing is fetched again on each try.
        QTRY_VERIFY_WITH_TIMEOUT(ok({QStringLiteral("items"), QString::number(inboxId)}).contains(QLatin1String("rid=msg-2-v2")), 10000);
        QVERIFY(ok({QStringLiteral("changes"), identifier}).startsWith(QLatin1String("0 pending")));
        // Offered once: changes are replayed one after the other, so when a later change has
        // arrived, a second offer of this one would have come before it.
        const QString firstId = itemLines.at(0).section(QLatin1Char(' '), 0, 0);
        ok({QStringLiteral("flags"), firstId, QStringLiteral("--add"), QStringLiteral("$Later")});
        QTRY_VERIFY_WITH_TIMEOUT(logLines(identifier).contains(QStringLiteral("itemsFlagsChanged msg-1 +$Later -")), 10000);
        // This matches part of a line, so a repeated offer under the new remote id msg-2-v2 would
        // be counted as well.
        QCOMPARE(logLines(identifier).filter(QStringLiteral("itemsFlagsChanged msg-2")).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(ok({QStringLiteral("changes"), identifier}).startsWith(QLatin1String("0 pending")), 10000);
        const QString afterFlag = ok({QStringLiteral("items"), QString::number(inboxId)});
        QVERIFY2(lineWith(afterFlag, QStringLiteral("rid=msg-2-v2")).contains(QLatin1String("flags=\\Flagged")), qPrintable(afterFlag));

        // Stop.
        QCOMPARE(ctl({QStringLiteral("agent"), QStringLiteral("stop"), identifier}).exitCode, 0);
        // Asked once and without polling: the stop command may return only after the service has
        // left the bus.
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Strova.Resource.") + identifier));
        list = ok({QStringLiteral("agent"), QStringLiteral("list")});
        QVERIFY2(lineWith(list, identifier).endsWith(QLatin1String("\tstopped")), qPrintable(list));

        // A change made while it is stopped waits for it and is replayed after the next start.
        ok({QStringLiteral("flags"), secondId, QStringLiteral("--remove"), QStringLiteral("\\Flagged")});
        // With no agent running there is nobody to take the change, so the count is stable and
        // needs no polling.
        QVERIFY(ok({QStringLiteral("changes"), identifier}).startsWith(QLatin1String("1 pending")));
        QCOMPARE(ctl({QStringLiteral("agent"), QStringLiteral("start"), identifier, QStringLiteral("--wait")}).exitCode, 0);
        // Two in all: the added flag from before the stop and the removed one now. The log has to
        // survive the restart for this count to hold.
        QTRY_COMPARE_WITH_TIMEOUT(logLines(identifier).filter(QStringLiteral("itemsFlagsChanged msg-2")).size(), 2, 10000);
        // The replayed change names the item by the remote id from the earlier commit and has an
        // empty list of added flags.
        QCOMPARE(logLines(identifier).filter(QStringLiteral("itemsFlagsChanged msg-2")).last(),
                 QStringLiteral("itemsFlagsChanged msg-2-v2 + -\\Flagged"));
        QCOMPARE(ctl({QStringLiteral("agent"), QStringLiteral("stop"), identifier}).exitCode, 0);
    }

    /** The agent's collections by remote id. */
    QHash<QString, QString> collectionIds(const QString &identifier)
    {
        // Maps the agent's remote ids to the store's ids, kept as text because they go straight
        // into command arguments. Looking up a folder that is not there gives an empty string.
        QHash<QString, QString> ids;
        const QJsonArray collections =
            QJsonDocument::fromJson(ok({QStringLiteral("--json"), QStringLiteral("list"), QStringLiteral("--resource"), identifier}).toUtf8())
                .object()
                .value(QLatin1String("collections"))
                .toArray();
        for (const QJsonValue &value : collections) {
            ids.insert(value.toObject().value(QLatin1String("remoteId")).toString(),
                       QString::number(value.toObject().value(QLatin1String("id")).toInteger()));
        }
        return ids;
    }

    /** The ids of a collection's items, from the one-line-per-item listing. */
    QStringList itemIds(const QString &collection)
    {
        // The id is the first field of each line, and the order of the listing is kept; callers
        // rely on it to pick msg-1, msg-2 and msg-3 by position.
        QStringList ids;
        for (const QString &line : ok({QStringLiteral("items"), collection}).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            ids.append(line.section(QLatin1Char(' '), 0, 0));
        }
        return ids;
    }

    /** Starts the agent, synchronises it and returns the ids of its inbox items. */
    QStringList startWithInbox(const QString &identifier)
    {
        // The synchronisation is tried only if the start succeeded. Either failure gives an empty
        // list, so callers check the size before they use a position.
        if (ctl({QStringLiteral("agent"), QStringLiteral("start"), identifier, QStringLiteral("--wait")}).exitCode != 0
            || ctl({QStringLiteral("sync"), identifier, QStringLiteral("--wait")}).exitCode != 0) {
            return {};
        }
        return itemIds(collectionIds(identifier).value(QStringLiteral("inbox")));
    }

    // Takes arguments and returns a value, so Qt Test does not run it as a test although it stands
    // among the slots. The same holds for the three helpers above.
    QString writeFile(const QString &name, const QByteArray &data)
    {
        QFile file(m_dir.filePath(name));
        // A file that cannot be opened or a short write gives a null string. On success the file
        // is closed when the function returns, before a command reads it.
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
            return QString();
        }
        return file.fileName();
    }

    // Every kind of local change strovactl makes reaches the owning agent, in order.
    void localChangesReachTheAgent()
    {
        const QString identifier = createAgent({});
        ok({QStringLiteral("agent"), QStringLiteral("config"), identifier, QStringLiteral("ObserverLog=") + logPath(identifier)});
        const QStringList inboxItems = startWithInbox(identifier);
        QCOMPARE(inboxItems.size(), 3);
        const QHash<QString, QString> folders = collectionIds(identifier);
        const QString inbox = folders.value(QStringLiteral("inbox"));
        const QString sent = folders.value(QStringLiteral("sent"));

        // Content the store does not have yet is fetched from the agent.
        const QStringList sentItems = itemIds(sent);
        QCOMPARE(sentItems.size(), 1);
        // Showing the item makes the agent deliver its content, which is why "deliver sent-1" is
        // the first line expected in the log below.
        const QString shown = ok({QStringLiteral("show"), sentItems.first()});
        QVERIFY2(shown.contains(QLatin1String("Subject: delivered sent-1")) && shown.contains(QLatin1String("fetched on request")), qPrintable(shown));

        const QString file = writeFile(QStringLiteral("new.eml"), "From: me@example.org\r\nSubject: Added\r\n\r\nhello\r\n");
        const QString added = ok({QStringLiteral("add"), inbox, file}).trimmed();
        QVERIFY2(added.toLongLong() > 0, qPrintable(added));
        // The fake agent commits a new item under the remote id "new-" plus its store id. The
        // space after the id pins the whole number: with id 12, a line for item 120 does not
        // match.
        QTRY_VERIFY_WITH_TIMEOUT(lineWith(ok({QStringLiteral("items"), inbox}), QStringLiteral("rid=new-") + added).startsWith(added + QLatin1Char(' ')),
                                 10000);
        // Position 2 is msg-3 and position 0 is msg-1, so one item leaves for the sent folder and
        // another one is deleted.
        ok({QStringLiteral("move"), inboxItems.at(2), QStringLiteral("--to"), sent});
        ok({QStringLiteral("delete"), inboxItems.at(0)});
        const QString folder = ok({QStringLiteral("collection"), QStringLiteral("create"), inbox, QStringLiteral("Projects")}).trimmed();
        QVERIFY2(folder.toLongLong() > 0, qPrintable(folder));
        // Waits until the agent has given the new folder its remote id, because the rename, move
        // and removal that follow are expected in the log under that name.
        QTRY_VERIFY_WITH_TIMEOUT(collectionIds(identifier).value(QStringLiteral("folder-Projects")) == folder, 10000);
        ok({QStringLiteral("collection"), QStringLiteral("rename"), folder, QStringLiteral("Archive")});
        ok({QStringLiteral("collection"), QStringLiteral("move"), folder, sent});
        ok({QStringLiteral("collection"), QStringLiteral("delete"), folder});

        const QStringList expected{QStringLiteral("deliver sent-1"),
                                   QStringLiteral("itemAdded message/rfc822 in inbox"),
                                   QStringLiteral("itemsMoved 1 from inbox to sent"),
                                   QStringLiteral("itemsRemoved msg-1"),
                                   QStringLiteral("collectionAdded Projects in inbox"),
                                   QStringLiteral("collectionChanged folder-Projects Archive"),
                                   QStringLiteral("collectionMoved folder-Projects from inbox to sent"),
                                   QStringLiteral("collectionRemoved folder-Projects")};
        // The pattern drops the retrieveItems lines and keeps the rest, so a missing, repeated,
        // additional or misplaced change fails the comparison.
        QTRY_COMPARE_WITH_TIMEOUT(logLines(identifier).filter(QRegularExpression(QStringLiteral("^(?!retrieveItems )"))), expected, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(ok({QStringLiteral("changes"), identifier}).startsWith(QLatin1String("0 pending")), 5000);
        // The inbox had 3 items; one was added, one moved away and one deleted, which leaves 2.
        // The sent folder had 1 and received 1.
        QCOMPARE(itemIds(inbox).size(), 2);
        QCOMPARE(itemIds(sent).size(), 2);
        QVERIFY(!collectionIds(identifier).contains(QStringLiteral("folder-Projects")));
        QCOMPARE(ctl({QStringLiteral("agent"), QStringLiteral("stop"), identifier}).exitCode, 0);
    }

    // Sending through a transport agent; renaming; going offline and online.
    void sendRenameOnline()
    {
        const QString identifier = createAgent({});
        ok({QStringLiteral("agent"), QStringLiteral("config"), identifier, QStringLiteral("ObserverLog=") + logPath(identifier)});
        QVERIFY(!startWithInbox(identifier).isEmpty());
        const QString sent = collectionIds(identifier).value(QStringLiteral("sent"));

        // The command returns with the outcome of the sending, so the result needs no polling. Its
        // own limit of 20 seconds is below the 60 of ctl(), so a time-out would be reported by
        // strovactl itself.
        const Run good = ctl({QStringLiteral("send"), identifier, writeFile(QStringLiteral("good.eml"), "Subject: hello\r\n\r\nok\r\n"),
                              QStringLiteral("--collection"), sent, QStringLiteral("--timeout"), QStringLiteral("20")});
        QVERIFY2(good.exitCode == 0 && good.out.startsWith(QLatin1String("Sent item ")), qPrintable(good.err + good.out));
        const Run bad = ctl({QStringLiteral("send"), identifier, writeFile(QStringLiteral("bad.eml"), "Subject: please fail\r\n\r\nno\r\n"),
                             QStringLiteral("--collection"), sent, QStringLiteral("--timeout"), QStringLiteral("20")});
        QCOMPARE(bad.exitCode, 1);
        // The reason comes from the agent and must reach the user in the agent's own words.
        QVERIFY2(bad.err.contains(QLatin1String("could not send the item")) && bad.err.contains(QLatin1String("The fake server refused it.")),
                 qPrintable(bad.err));
        // Both messages reached the agent, so the failure came from its answer and not from
        // strovactl turning the message away.
        QCOMPARE(logLines(identifier).filter(QStringLiteral("send ")).size(), 2);

        QCOMPARE(ctl({QStringLiteral("agent"), QStringLiteral("rename"), identifier, QStringLiteral("Work Mail")}).exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(logLines(identifier).contains(QStringLiteral("renamed Work Mail")), 10000);
        // The tabs on both sides show that the new name fills its column completely.
        QVERIFY(lineWith(ok({QStringLiteral("agent"), QStringLiteral("list")}), identifier).contains(QLatin1String("\tWork Mail\t")));
        // A name made of blanks alone is refused.
        QCOMPARE(ctl({QStringLiteral("agent"), QStringLiteral("rename"), identifier, QStringLiteral(" ")}).exitCode, 1);

        // Offline, a synchronisation waits; a wait on it says so at once. Online again, it runs.
        QCOMPARE(ctl({QStringLiteral("agent"), QStringLiteral("online"), identifier, QStringLiteral("off")}).exitCode, 0);
        QVERIFY(ok({QStringLiteral("agent"), QStringLiteral("status"), identifier}).trimmed().endsWith(QLatin1String(" offline")));
        // Earlier synchronisations are in the log too, so the checks below compare with this count
        // and not with a fixed number.
        const int retrievals = logLines(identifier).filter(QStringLiteral("retrieveItems inbox")).size();
        const Run offline = ctl({QStringLiteral("sync"), identifier, QStringLiteral("--wait"), QStringLiteral("--timeout"), QStringLiteral("30")});
        QCOMPARE(offline.exitCode, 1);
        QVERIFY2(offline.err.contains(QLatin1String("is offline")), qPrintable(offline.err));
        // The synchronisation was accepted but must not have touched the inbox while the agent is
        // offline.
        QCOMPARE(logLines(identifier).filter(QStringLiteral("retrieveItems inbox")).size(), retrievals);
        QCOMPARE(ctl({QStringLiteral("agent"), QStringLiteral("online"), identifier, QStringLiteral("on")}).exitCode, 0);
        QVERIFY(ok({QStringLiteral("agent"), QStringLiteral("status"), identifier}).trimmed().endsWith(QLatin1String(" online")));
        QCOMPARE(ctl({QStringLiteral("agent"), QStringLiteral("wait"), identifier, QStringLiteral("--timeout"), QStringLiteral("30")}).exitCode, 0);
        // No new synchronisation was asked for since, so the one additional retrieval is the one
        // that was waiting. The wait before it lets the agent finish, so a single look at the log
        // is enough.
        QCOMPARE(logLines(identifier).filter(QStringLiteral("retrieveItems inbox")).size(), retrievals + 1);
        QCOMPARE(ctl({QStringLiteral("agent"), QStringLiteral("stop"), identifier}).exitCode, 0);
    }

    // An agent killed in the middle of writing an item synchronisation leaves none of it, and the
    // store stays usable; the next synchronisation completes it.
    void killedDuringItemSync()
    {
        const int size = 20000;
        // Must lie below the inbox size so that the kill falls in the middle: 5000 rows are
        // written and 15000 are still to come.
        const int pauseAt = 5000;
        const QString marker = m_dir.filePath(QStringLiteral("killed-during-sync.marker"));
        const QString identifier = createAgent({QStringLiteral("InboxSize=%1").arg(size)});
        ok({QStringLiteral("agent"), QStringLiteral("config"), identifier, QStringLiteral("ObserverLog=") + logPath(identifier)});
        // The agent is started by strovactl and takes these two variables from its environment.
        // They have to be set before the start, as a running process does not see later changes.
        m_env.insert(QStringLiteral("FAKEAGENT_PAUSE_AT_ITEM_ROW"), QString::number(pauseAt));
        m_env.insert(QStringLiteral("FAKEAGENT_PAUSE_MARKER"), marker);
        const Run start = ctl({QStringLiteral("agent"), QStringLiteral("start"), identifier, QStringLiteral("--wait")});
        // Removed before the first check, so that neither the restart below nor a later slot gets
        // an agent that pauses.
        m_env.remove(QStringLiteral("FAKEAGENT_PAUSE_AT_ITEM_ROW"));
        m_env.remove(QStringLiteral("FAKEAGENT_PAUSE_MARKER"));
        QVERIFY2(start.exitCode == 0, qPrintable(start.err));
        const QString service = QStringLiteral("org.freedesktop.Strova.Resource.") + identifier;
        const uint pid = QDBusConnection::sessionBus().interface()->servicePid(service).value();
        // This guards the kill below: a process id of 0 would send the signal to the test's own
        // process group.
        QVERIFY(pid > 0);
        // No --wait here, because the agent halts halfway and the command would wait for an end
        // that does not come.
        QCOMPARE(ctl({QStringLiteral("sync"), identifier}).exitCode, 0);
        // The agent halts inside the store's write transaction, after it inserted that many rows
        // of the synchronisation and before the commit, and says so.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 60000);
        QFile markerFile(marker);
        QVERIFY(markerFile.open(QIODevice::ReadOnly));
        // The text names the row reached, "items rows written: 5000", which confirms that the
        // pause came at the intended place.
        QCOMPARE(markerFile.readAll(), QByteArray("items rows written: ") + QByteArray::number(pauseAt) + '\n');
        // SIGKILL cannot be caught, so the agent gets no chance to roll back or tidy up. The store
        // has to cope with the open transaction by itself.
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        // The bus drops the name once the connection of the dead process is gone, which may take a
        // moment.
        QTRY_VERIFY_WITH_TIMEOUT(!QDBusConnection::sessionBus().interface()->isServiceRegistered(service).value(), 10000);

        // The folder tree was stored before the items, in a step of its own, so the inbox outlives
        // the kill while its rows do not.
        const QString inbox = collectionIds(identifier).value(QStringLiteral("inbox"));
        QVERIFY(!inbox.isEmpty());
        const Run items = ctl({QStringLiteral("items"), inbox});
        QVERIFY2(items.exitCode == 0, qPrintable(items.err));
        QCOMPARE(int(items.out.count(QLatin1Char('\n'))), 0);

        QCOMPARE(ctl({QStringLiteral("agent"), QStringLiteral("start"), identifier, QStringLiteral("--wait")}).exitCode, 0);
        QCOMPARE(ctl({QStringLiteral("sync"), identifier, QStringLiteral("--wait"), QStringLiteral("--timeout"), QStringLiteral("120")}).exitCode, 0);
        // Exactly 20000 lines: nothing is missing, and nothing is left twice from the interrupted
        // attempt.
        QCOMPARE(int(ok({QStringLiteral("items"), inbox}).count(QLatin1Char('\n'))), size);
        QCOMPARE(ctl({QStringLiteral("agent"), QStringLiteral("stop"), identifier}).exitCode, 0);
    }

    // Under the most permissive umask the store, its folder and the agents' logs stay private.
    void privateFilesUnderUmask000()
    {
        const QProcessEnvironment saved = m_env;
        // Neither of the two nested folders exists yet and the test does not create them, so their
        // modes are the ones strovactl gives them.
        const QString dataFolder = m_dir.filePath(QStringLiteral("umask/data"));
        const QString store = dataFolder + QStringLiteral("/store.sqlite");
        m_env.insert(QStringLiteral("STROVA_STORE"), store);
        // The word "sh" becomes $0, so "$@" begins with the path of strovactl. The umask passes
        // through exec and on to the agent that strovactl starts.
        auto underUmask000 = [this](const QStringList &arguments) {
            return ctl(QStringList{QStringLiteral("-c"), QStringLiteral("umask 000; exec \"$@\""), QStringLiteral("sh"),
                                   QStringLiteral(STROVACTL_PATH)}
                           + arguments,
                       60000, QStringLiteral("/bin/sh"));
        };
        const Run create = underUmask000({QStringLiteral("agent"), QStringLiteral("create"), QStringLiteral("fakeagent")});
        const QString identifier = create.out.trimmed();
        const Run start = underUmask000({QStringLiteral("agent"), QStringLiteral("start"), identifier, QStringLiteral("--wait")});
        const Run sync = underUmask000({QStringLiteral("sync"), identifier, QStringLiteral("--wait")});
        // Runs before the checks so that a failed one does not leave the agent behind: it is not
        // in m_started, and its store differs from the one cleanupTestCase() uses.
        const Run stop = underUmask000({QStringLiteral("agent"), QStringLiteral("stop"), identifier});
        m_env = saved;
        QVERIFY2(create.exitCode == 0 && start.exitCode == 0 && sync.exitCode == 0 && stop.exitCode == 0,
                 qPrintable(create.err + start.err + sync.err + stop.err));
        const QString log = dataFolder + QStringLiteral("/agents/") + identifier + QStringLiteral(".log");
        // With umask 000 files and folders made with the usual requests would end up as 0666 and
        // 0777. The modes checked here therefore have to be asked for explicitly.
        QCOMPARE(fileMode(store), 0600);
        QCOMPARE(fileMode(dataFolder), 0700);
        QCOMPARE(fileMode(m_dir.filePath(QStringLiteral("umask"))), 0700);
        QCOMPARE(fileMode(dataFolder + QStringLiteral("/agents")), 0700);
        QCOMPARE(fileMode(log), 0600);
    }

    // On a store that cannot be written the listing commands work and the writing ones say why.
    void readOnlyStore_data()
    {
        // Each kind blocks writing differently: the file itself has no write permission, its
        // folder accepts no new files beside it, or the whole file system is read-only.
        QTest::addColumn<QString>("kind");
        QTest::newRow("read-only file") << QStringLiteral("file");
        QTest::newRow("read-only folder") << QStringLiteral("folder");
        QTest::newRow("read-only mount") << QStringLiteral("mount");
    }

    void readOnlyStore()
    {
        QFETCH(QString, kind);
        // The super-user is not bound by file modes but may mount. So the mount row needs root,
        // and the other two rows change to an ordinary user when run as root.
        const bool root = ::geteuid() == 0;
        if (kind == QLatin1String("mount") && !root) {
            QSKIP("mounting a read-only file system needs the super-user");
        }
        if (m_readOnlySource.isEmpty()) {
            // One store with an agent's folders and items, made once, stopped and closed.
            const QProcessEnvironment saved = m_env;
            // A store of its own, so that the copy contains one agent and none of the changes made
            // by earlier slots.
            const QString store = m_dir.filePath(QStringLiteral("readonly-source/store.sqlite"));
            m_env.insert(QStringLiteral("STROVA_STORE"), store);
            m_readOnlyAgent = createAgent({});
            const QStringList ids = startWithInbox(m_readOnlyAgent);
            // The exit code is kept and checked later, after m_env has been restored, because a
            // failing check would leave the slot at this point.
            const int stopped = ctl({QStringLiteral("agent"), QStringLiteral("stop"), m_readOnlyAgent}).exitCode;
            m_readOnlyInbox = collectionIds(m_readOnlyAgent).value(QStringLiteral("inbox"));
            m_env = saved;
            QCOMPARE(ids.size(), 3);
            QCOMPARE(stopped, 0);
            m_readOnlyItem = ids.first();
            // Set last, after the checks. If making the store failed, the path stays empty and the
            // next row tries again.
            m_readOnlySource = store;
        }
        // A folder everyone can reach: the ordinary user below must get to it.
        QTemporaryDir place;
        QVERIFY(place.isValid());
        // QTemporaryDir makes its folder accessible to the owner alone, which would keep the other
        // user from reaching the store inside.
        QCOMPARE(::chmod(QFile::encodeName(place.path()).constData(), 0755), 0);
        const QString folder = place.filePath(QStringLiteral("store"));
        QVERIFY(QDir().mkdir(folder));
        const QByteArray nativeFolder = QFile::encodeName(folder);
        if (kind == QLatin1String("mount")) {
            // Mounted writable at first, because the store still has to be copied in; it becomes
            // read-only further down.
            if (::mount("tmpfs", nativeFolder.constData(), "tmpfs", 0, "size=4m,mode=0755") != 0) {
                QSKIP("cannot mount a file system here");
            }
        }
        const QString path = folder + QStringLiteral("/store.sqlite");
        QVERIFY(QFile::copy(m_readOnlySource, path));
        const QByteArray nativePath = QFile::encodeName(path);
        // Undoes the mount and the folder mode on every way out, including a failed check. It is
        // declared after place and so destroyed before it, which lets QTemporaryDir delete a
        // folder that is writable and no longer mounted.
        struct Restore {
            QByteArray folder;
            bool mounted;
            ~Restore()
            {
                if (mounted) {
                    ::umount2(folder.constData(), MNT_DETACH);
                }
                ::chmod(folder.constData(), 0700);
            }
        } restore{nativeFolder, kind == QLatin1String("mount")};
        QStringList asUser; // file modes do not stop the super-user: those cases run as nobody
        if (kind == QLatin1String("mount")) {
            // A read-only mount holds for the super-user too, so this case needs no change of user
            // and asUser stays empty.
            QCOMPARE(::mount(nullptr, nativeFolder.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        } else {
            if (root) {
                // The ordinary user becomes the owner of both, so that the mode set below is the
                // one thing that keeps it from writing.
                QCOMPARE(::chown(nativeFolder.constData(), 65534, 65534), 0);
                QCOMPARE(::chown(nativePath.constData(), 65534, 65534), 0);
                // These are arguments for setpriv: user and group change to 65534 and
                // supplementary groups are dropped. The path of strovactl comes last, and the
                // command's own arguments are appended to it.
                asUser = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                                     QStringLiteral(STROVACTL_PATH)};
            }
            // Just one of the two is changed. For "file" the store becomes 0444 in a writable
            // folder; for "folder" the store stays as it is in a folder of mode 0555.
            QCOMPARE(::chmod(kind == QLatin1String("file") ? nativePath.constData() : nativeFolder.constData(),
                             kind == QLatin1String("file") ? 0444 : 0555),
                     0);
        }
        // The bytes before the commands run, for the comparison at the end.
        const QByteArray original = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();

        const QProcessEnvironment saved = m_env;
        m_env.insert(QStringLiteral("STROVA_STORE"), path);
        // Configuration and home move out of m_dir, whose folder the other user may not enter.
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), place.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("HOME"), place.path());
        // The commands below get no address of the test's session bus, and listing must work all
        // the same.
        m_env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        auto run = [&](const QStringList &arguments) {
            return asUser.isEmpty() ? ctl(arguments) : ctl(asUser + arguments, 60000, QStringLiteral("/usr/bin/setpriv"));
        };
        const Run list = run({QStringLiteral("list")});
        const Run items = run({QStringLiteral("items"), m_readOnlyInbox});
        const Run changes = run({QStringLiteral("changes"), m_readOnlyAgent});
        const Run flags = run({QStringLiteral("flags"), m_readOnlyItem, QStringLiteral("--add"), QStringLiteral("\\Flagged")});
        const Run folderCreate = run({QStringLiteral("collection"), QStringLiteral("create"), m_readOnlyInbox, QStringLiteral("New")});
        // All five commands have run by now, so the shared environment can be restored before the
        // first check.
        m_env = saved;

        QVERIFY2(list.exitCode == 0 && list.out.contains(QLatin1String("Fake Account")), qPrintable(list.err));
        QVERIFY2(items.exitCode == 0 && items.out.count(QLatin1Char('\n')) == 3, qPrintable(items.err));
        QVERIFY2(changes.exitCode == 0 && changes.out.startsWith(QLatin1String("0 pending")), qPrintable(changes.err));
        for (const Run &refused : {flags, folderCreate}) {
            QCOMPARE(refused.exitCode, 1);
            // The message has to name the store's path as well, so the user knows which file is
            // meant.
            QVERIFY2(refused.err.contains(QLatin1String("is read-only")) && refused.err.contains(path), qPrintable(refused.err));
            // A store that cannot be written must not be reported as a broken one.
            QVERIFY2(!refused.err.contains(QLatin1String("damaged")), qPrintable(refused.err));
        }
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), original);
        // SQLite keeps its write-ahead log in a file with this ending beside the database. None
        // may be left, as even a refused command must not add files there.
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
    }

    // Warnings an agent reports while strovactl waits on it are shown, without failing the command.
    void warningsAreShown()
    {
        const QString identifier = createAgent({QStringLiteral("Warning=The fake server is slow today.")});
        QCOMPARE(ctl({QStringLiteral("agent"), QStringLiteral("start"), identifier, QStringLiteral("--wait")}).exitCode, 0);
        // With --tree the synchronisation is asked for the folder tree and not for the items.
        const Run sync = ctl({QStringLiteral("sync"), identifier, QStringLiteral("--tree"), QStringLiteral("--wait")});
        QCOMPARE(sync.exitCode, 0);
        // The warning goes to standard error with the agent's identifier, while the exit code
        // stays 0 and standard output stays empty.
        QVERIFY2(sync.err.contains(QLatin1String("warning from the agent ") + identifier + QLatin1String(": The fake server is slow today.")),
                 qPrintable(sync.err));
        QVERIFY(sync.out.isEmpty());
        QCOMPARE(ctl({QStringLiteral("agent"), QStringLiteral("stop"), identifier}).exitCode, 0);
    }

    // A cancelled change stays queued with its error and is offered again after a back-off.
    void cancelledChangeStaysQueued()
    {
        // Sets the back-off to 1500 ms: long enough to look at the queue between the two offers,
        // and short enough for the second one to come within the 10 seconds allowed below. It has
        // to be set before the agent starts.
        m_env.insert(QStringLiteral("STROVA_REPLAY_RETRY_MS"), QStringLiteral("1500"));
        const QString identifier = createAgent({QStringLiteral("CancelFirst=true")});
        ok({QStringLiteral("agent"), QStringLiteral("config"), identifier, QStringLiteral("ObserverLog=") + logPath(identifier)});
        const QStringList ids = startWithInbox(identifier);
        m_env.remove(QStringLiteral("STROVA_REPLAY_RETRY_MS"));
        QCOMPARE(ids.size(), 3);

        ok({QStringLiteral("flags"), ids.at(0), QStringLiteral("--add"), QStringLiteral("$TODO")});
        QTRY_VERIFY_WITH_TIMEOUT(logLines(identifier).contains(QStringLiteral("cancel msg-1")), 10000);
        const QString pending = ok({QStringLiteral("changes"), identifier});
        // Read during the back-off: the change is still queued, with one attempt counted and the
        // agent's reason kept beside it.
        QVERIFY2(pending.startsWith(QLatin1String("1 pending\n")) && pending.contains(QLatin1String("1 attempts, The fake server is busy.")),
                 qPrintable(pending));
        QTRY_VERIFY_WITH_TIMEOUT(logLines(identifier).contains(QStringLiteral("commit msg-1")), 10000);
        // The change was offered twice, once to be cancelled and once to be committed. Polling for
        // the commit first makes sure that both lines are there.
        QCOMPARE(logLines(identifier).filter(QStringLiteral("itemsFlagsChanged msg-1 +$TODO -")).size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(ok({QStringLiteral("changes"), identifier}).startsWith(QLatin1String("0 pending")), 5000);
        QCOMPARE(ctl({QStringLiteral("agent"), QStringLiteral("stop"), identifier}).exitCode, 0);
    }

    // The next change comes only after the agent answered the one before.
    void oneChangeAtATime()
    {
        // A commit takes 400 ms, so the changes made below pile up behind the first. Without a
        // delay the right order could come about by chance.
        const QString identifier = createAgent({QStringLiteral("CommitDelayMs=400")});
        ok({QStringLiteral("agent"), QStringLiteral("config"), identifier, QStringLiteral("ObserverLog=") + logPath(identifier)});
        const QStringList ids = startWithInbox(identifier);
        QCOMPARE(ids.size(), 3);
        ok({QStringLiteral("flags"), ids.at(0), QStringLiteral("--add"), QStringLiteral("\\Answered")});
        ok({QStringLiteral("flags"), ids.at(1), QStringLiteral("--add"), QStringLiteral("\\Answered")});
        ok({QStringLiteral("flags"), ids.at(2), QStringLiteral("--add"), QStringLiteral("\\Answered")});
        // Waits for the third commit, so that the log is complete before its order is compared.
        QTRY_COMPARE_WITH_TIMEOUT(logLines(identifier).filter(QStringLiteral("commit")).size(), 3, 15000);
        const QStringList expected{QStringLiteral("itemsFlagsChanged msg-1 +\\Answered -"), QStringLiteral("commit msg-1"),
                                   QStringLiteral("itemsFlagsChanged msg-2 +\\Answered -"), QStringLiteral("commit msg-2"),
                                   QStringLiteral("itemsFlagsChanged msg-3 +\\Answered -"), QStringLiteral("commit msg-3")};
        // Each change must be followed by its own commit. Two changes offered together would put
        // two itemsFlagsChanged lines next to each other.
        QCOMPARE(logLines(identifier).filter(QRegularExpression(QStringLiteral("^(itemsFlagsChanged|commit) "))), expected);
        QCOMPARE(ctl({QStringLiteral("agent"), QStringLiteral("stop"), identifier}).exitCode, 0);
    }

    // A task the agent never answers is abandoned after the task time-out; the agent goes on.
    void unansweredTaskIsAbandoned()
    {
        // One second, as the message checked below also says. The agent has to get it at its
        // start, so it is removed again right afterwards.
        m_env.insert(QStringLiteral("STROVA_TASK_TIMEOUT"), QStringLiteral("1"));
        const QString identifier = createAgent({QStringLiteral("Behaviour=hang")});
        const Run start = ctl({QStringLiteral("agent"), QStringLiteral("start"), identifier, QStringLiteral("--wait")});
        m_env.remove(QStringLiteral("STROVA_TASK_TIMEOUT"));
        QVERIFY2(start.exitCode == 0, qPrintable(start.err));
        // The limit of 30 seconds is far above the task's one second, so the wait ends because the
        // task was abandoned and not because the command gave up.
        const Run sync = ctl({QStringLiteral("sync"), identifier, QStringLiteral("--tree"), QStringLiteral("--wait"), QStringLiteral("--timeout"),
                              QStringLiteral("30")});
        QCOMPARE(sync.exitCode, 1);
        QVERIFY2(sync.err.contains(QLatin1String("folder tree synchronisation of ") + identifier
                                   + QLatin1String(" got no answer for 1 seconds and was abandoned")),
                 qPrintable(sync.err));
        QCOMPARE(sync.err.count(QLatin1String("got no answer")), 1); // reported once
        // The agent must be idle again within 5 seconds, which shows that the abandoned task no
        // longer holds it up.
        QCOMPARE(ctl({QStringLiteral("agent"), QStringLiteral("wait"), identifier, QStringLiteral("--timeout"), QStringLiteral("5")}).exitCode, 0);
        QCOMPARE(ctl({QStringLiteral("agent"), QStringLiteral("stop"), identifier}).exitCode, 0);
    }

    // The settings page comes from the type's plug-in; saving it reaches the running agent as a reload.
    void settingsPagePlugin()
    {
        m_env.insert(QStringLiteral("STROVA_PLUGIN_PATH"), QStringLiteral(FAKEAGENT_PLUGIN_DIR));
        const QString identifier = createAgent({QStringLiteral("Greeting=hi")});
        ok({QStringLiteral("agent"), QStringLiteral("config"), identifier, QStringLiteral("ObserverLog=") + logPath(identifier)});
        QCOMPARE(ctl({QStringLiteral("agent"), QStringLiteral("start"), identifier, QStringLiteral("--wait")}).exitCode, 0);

        // With --accept the page is loaded and saved without anybody at the screen.
        const Run configure = ctl({QStringLiteral("agent"), QStringLiteral("configure"), identifier, QStringLiteral("--accept")});
        QVERIFY2(configure.exitCode == 0, qPrintable(configure.err));
        const QString settings = ok({QStringLiteral("agent"), QStringLiteral("config"), identifier});
        QVERIFY2(settings.contains(QLatin1String("General/SavedBy=fakeagentconfig\n")), qPrintable(settings));
        // The stored "hi" was loaded into the edit and saved with the page's suffix.
        QVERIFY2(settings.contains(QLatin1String("General/Greeting=hi (page)\n")), qPrintable(settings));
        // An entry that the page neither shows nor writes must survive the saving.
        QVERIFY2(settings.contains(QLatin1String("General/ObserverLog=")), qPrintable(settings));
        QTRY_VERIFY_WITH_TIMEOUT(logLines(identifier).contains(QStringLiteral("reload Greeting=hi (page)")), 10000);
        QCOMPARE(ctl({QStringLiteral("agent"), QStringLiteral("stop"), identifier}).exitCode, 0);

        // A type without a plug-in says where it looked.
        const QString other = ok({QStringLiteral("agent"), QStringLiteral("create"), QStringLiteral("noplugin")}).trimmed();
        // The second instance is never started, so configuring it needs no running agent and
        // leaves nothing to stop.
        const Run missing = ctl({QStringLiteral("agent"), QStringLiteral("configure"), other, QStringLiteral("--accept")});
        m_env.remove(QStringLiteral("STROVA_PLUGIN_PATH"));
        QCOMPARE(missing.exitCode, 1);
        QVERIFY2(missing.err.contains(QLatin1String("No settings plug-in for the agent type \"noplugin\"")) &&
                     missing.err.contains(QLatin1String(FAKEAGENT_PLUGIN_DIR)),
                 qPrintable(missing.err));
    }

    // An agent that never gets idle, or reports itself broken, ends the wait with a clear error.
    void waitFailures_data()
    {
        // The identifier is not known until the agent has been created, so the commands carry the
        // word "ID" in its place and waitFailures() fills it in.
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("message");
        QTest::newRow("sync never answered") << QStringLiteral("hang") << QStringList{QStringLiteral("sync"), QStringLiteral("ID"),
                                                                                      QStringLiteral("--wait"), QStringLiteral("--timeout"),
                                                                                      QStringLiteral("2")}
                                             << QStringLiteral("was still busy after 2 seconds");
        QTest::newRow("broken at start") << QStringLiteral("broken") << QStringList{QStringLiteral("agent"), QStringLiteral("wait"),
                                                                                    QStringLiteral("ID"), QStringLiteral("--timeout"),
                                                                                    QStringLiteral("10")}
                                         << QStringLiteral("is broken: The fake account is switched off.");
    }

    void waitFailures()
    {
        QFETCH(QString, behaviour);
        QFETCH(QStringList, command);
        QFETCH(QString, message);
        const QString identifier = createAgent({QStringLiteral("Behaviour=") + behaviour});
        QVERIFY(!identifier.isEmpty());
        // Started without --wait, because the failure to be tested belongs to the command that
        // follows and a waiting start could meet it first.
        const Run start = ctl({QStringLiteral("agent"), QStringLiteral("start"), identifier});
        QVERIFY2(start.exitCode == 0, qPrintable(start.err));
        // Replaces the text wherever it occurs in an argument, with case respected. A new row must
        // therefore not use "ID" for anything else.
        command.replaceInStrings(QStringLiteral("ID"), identifier);
        QElapsedTimer timer;
        timer.start();
        const Run run = ctl(command);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY2(run.err.contains(identifier), qPrintable(run.err));
        // Well above the 2 and 10 seconds the rows allow, so this catches a command that ignores
        // its own limit.
        QVERIFY(timer.elapsed() < 20000);
        // Stopping has to work for an agent that hangs or is broken, too.
        QCOMPARE(ctl({QStringLiteral("agent"), QStringLiteral("stop"), identifier}).exitCode, 0);
    }
};

// A QCoreApplication is enough, as the test opens no window itself; the settings page is shown by
// the strovactl process.
QTEST_GUILESS_MAIN(TestStrovaCtl)
#include "tst_strovactl.moc"
