#pragma once

#include "abstractenqueuevisitor.h"

#include <QList>
#include <QTimer>

namespace Strova::FileStore
{

class FiFoQueueJobSession;

class FiFoQueueJobSessionPrivate : public AbstractEnqueueVisitor
{
public:
    explicit FiFoQueueJobSessionPrivate(FiFoQueueJobSession *session);
    ~FiFoQueueJobSessionPrivate() override;

    /** One pass: hands over the first good job, finishes failed jobs before it. */
    void runPass();

    /** Oldest first. Not owned: the session is the jobs' parent object. */
    QList<Job *> queue;
    /** Repeating, zero interval, no parent object. */
    QTimer timer;
    FiFoQueueJobSession *const session;

protected:
    void enqueue(Job *job, const char *className) override;
};

} // namespace Strova::FileStore
