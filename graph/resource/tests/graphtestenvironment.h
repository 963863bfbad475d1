#pragma once

#include "graphcontext.h"
#include "graphoauth.h"

#include <graphsim/simserver.h>

#include <QCoreApplication>
#include <QTest>

#include <memory>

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
