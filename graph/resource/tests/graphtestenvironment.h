#pragma once

#include "graphcontext.h"
#include "graphoauth.h"

#include <graphsim/simserver.h>

#include <asyncjob.h>

#include <QCoreApplication>
#include <QTest>

#include <functional>
#include <memory>

// Starts the job, hands it to `take` when it reports and waits for that up to
// the time-out; returns whether it reported. The job is gone afterwards.
inline bool runToResult(AsyncJob *job, const std::function<void(AsyncJob *)> &take, int timeoutMs)
{
    bool reported = false;
    QObject::connect(job, &AsyncJob::result, [&reported, take](AsyncJob *j) {
        take(j);
        reported = true;
    });
    job->start();
    return QTest::qWaitFor([&reported] { return reported; }, timeoutMs);
}

// Runs a job to its result into an outcome record with error, errorText and
// reported members; `take` copies the job's own results.
template<typename Job, typename Outcome, typename Take>
Outcome runJob(Job *job, Take take, int timeoutMs)
{
    Outcome out;
    out.reported = runToResult(job, [&out, take](AsyncJob *j) {
        auto *typed = static_cast<Job *>(j);
        out.error = typed->error();
        out.errorText = typed->errorText();
        take(typed, out);
    }, timeoutMs);
    return out;
}

// A simulator on 127.0.0.1 and a context signed in to it with a fixed token.
// Throttling waits run at 10 ms per second, so back-off tests don't sleep.
struct GraphTestEnvironment {
    GraphSim::SimServer server;
    std::unique_ptr<GraphContext> context;
    std::unique_ptr<GraphOAuth> signIn;

    bool setUp()
    {
        if (!server.listen(0)) {
            return false;
        }
        server.addAccessToken(QStringLiteral("test-token"));
        qputenv("SKYLOOM_GRAPH_ROOT", server.serviceRoot().toString().toUtf8());
        qputenv("GRAPH_ACCESS_TOKEN", "test-token");
        context = std::make_unique<GraphContext>();
        context->millisecondsPerSecond = 10;
        signIn = std::make_unique<GraphOAuth>(QString(), QString(), QString());
        signIn->authenticate();
        context->signIn = signIn.get();
        return context->serviceRoot == server.serviceRoot().toString();
    }
};
