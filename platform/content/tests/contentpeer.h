#pragma once

// Runs the Python peers of the content tests: independent implementations of
// the message, iCalendar and vCard formats. The interpreter and the script
// are the ones the build compiled in; a peer that cannot run is a failure
// that says why, never a silent pass.

#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

struct PeerRun {
    bool ok = false;
    QByteArray output; // the peer's standard output
    QString failure; // why the peer did not run to its end, when !ok

    QJsonDocument json() const { return QJsonDocument::fromJson(output); }
};

inline PeerRun runPeer(const QString &python, const QString &script, const QStringList &args)
{
    PeerRun run;
    if (python.isEmpty() || !QFileInfo(python).isExecutable()) {
        run.failure = QStringLiteral("no Python interpreter at \"%1\" (found when the build was configured; "
                                     "scripts/install-deps installs python3)")
                          .arg(python);
        return run;
    }
    if (!QFileInfo(script).isFile()) {
        run.failure = QStringLiteral("the peer script %1 is missing").arg(script);
        return run;
    }
    QProcess process;
    process.start(python, QStringList{script} + args);
    if (!process.waitForStarted(10000)) {
        run.failure = QStringLiteral("%1 could not start: %2").arg(python, process.errorString());
        return run;
    }
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        run.failure = QStringLiteral("the peer %1 did not finish within 30 seconds").arg(script);
        return run;
    }
    const QString errors = QString::fromUtf8(process.readAllStandardError()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        static const QRegularExpression missingModule(QStringLiteral("No module named '([^']+)'"));
        const QRegularExpressionMatch missing = missingModule.match(errors);
        if (missing.hasMatch()) {
            run.failure = QStringLiteral("the peer %1 needs the Python module '%2', which %3 does not have "
                                         "(scripts/install-deps installs it)")
                              .arg(script, missing.captured(1), python);
        } else {
            run.failure = QStringLiteral("the peer %1 failed (exit code %2): %3").arg(script).arg(process.exitCode()).arg(errors);
        }
        return run;
    }
    run.ok = true;
    run.output = process.readAllStandardOutput();
    return run;
}
