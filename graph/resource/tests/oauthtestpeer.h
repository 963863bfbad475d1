#pragma once

#include <qt6keychain/keychain.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#ifndef OAUTH_TEST_DIR
#error "OAUTH_TEST_DIR must name the folder of the test authorisation server"
#endif

// Runs a key-store job under service "skyloom" to its end.
inline void runKeyStoreJob(QKeychain::Job &job, const QString &key)
{
    job.setAutoDelete(false);
    job.setKey(key);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

// The refresh token the key store holds under `key` (empty when none).
inline QString keyStoreRead(const QString &key, int *error = nullptr)
{
    QKeychain::ReadPasswordJob job(QStringLiteral("skyloom"));
    runKeyStoreJob(job, key);
    if (error) {
        *error = job.error();
    }
    return job.textData();
}

// Stores `value` under `key` as the agent would; fails the test when it cannot.
inline void keyStoreWrite(const QString &key, const QString &value)
{
    QKeychain::WritePasswordJob job(QStringLiteral("skyloom"));
    job.setTextData(value);
    runKeyStoreJob(job, key);
    QVERIFY2(job.error() == QKeychain::NoError, qPrintable(job.errorString()));
}

// Removes whatever the key store holds under `key`, so a test starts (and
// leaves) the key store as a fresh session has it; fails when it cannot.
inline void keyStoreDelete(const QString &key)
{
    QKeychain::DeletePasswordJob job(QStringLiteral("skyloom"));
    runKeyStoreJob(job, key);
    QVERIFY2(job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound, qPrintable(job.errorString()));
}

// The OAuth 2 authorisation server of the sign-in tests (node, on 127.0.0.1)
// and the command line of the stand-in browser that follows its sign-in URL.
struct OAuthTestPeer {
    QProcess process;
    quint16 port = 0;
    QNetworkAccessManager nam;

    QString node() const
    {
        return QStandardPaths::findExecutable(QStringLiteral("node"));
    }
    QByteArray browserCommand() const
    {
        return QByteArray("\"") + node().toUtf8() + "\" \"" OAUTH_TEST_DIR "/fake-browser.mjs\"";
    }
    QString loginHost() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(port);
    }

    // Starts the server; `environment` adds variables (OAUTH_ACCESS_TOKEN).
    bool start(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        if (node().isEmpty()) {
            return false;
        }
        process.setProgram(node());
        process.setArguments({QStringLiteral(OAUTH_TEST_DIR "/oauth-server.mjs")});
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        if (!process.waitForStarted()) {
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        while (port == 0 && timer.elapsed() < 20000) {
            process.waitForReadyRead(500);
            const QByteArray line = process.readLine().trimmed();
            if (line.startsWith("PORT ")) {
                port = line.mid(5).toUShort();
            }
        }
        return port != 0;
    }
    void stop()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    // Every authorize and token request the server saw.
    QJsonArray journal()
    {
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(loginHost() + QStringLiteral("/control/journal"))));
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(5000);
        reply->deleteLater();
        return QJsonDocument::fromJson(reply->readAll()).array();
    }
    // The journal entries of one endpoint ("authorize", "token") from index `from` on.
    static QList<QJsonObject> entries(const QJsonArray &all, const QString &endpoint, qsizetype from = 0)
    {
        QList<QJsonObject> out;
        for (qsizetype i = from; i < all.size(); ++i) {
            if (all.at(i).toObject().value(QLatin1String("endpoint")).toString() == endpoint) {
                out.append(all.at(i).toObject());
            }
        }
        return out;
    }
    bool control(const QString &pathAndQuery)
    {
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(loginHost() + pathAndQuery)));
        QSignalSpy done(reply, &QNetworkReply::finished);
        const bool answered = done.wait(5000);
        reply->deleteLater();
        return answered;
    }
};
