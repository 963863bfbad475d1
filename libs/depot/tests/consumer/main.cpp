// An outside agent's store derived from AbstractLocalStore: it lists the
// sub-folders of the location it is given and reports them through a job.

#include <abstractlocalstore.h>
#include <filestorecollectionfetchjob.h>
#include <filestorejob.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

using namespace Strova::FileStore;

// Answers one job class, CollectionFetchJob, by reading a directory, and reports an error for the
// others.
class FolderStore : public AbstractLocalStore
{
    Q_OBJECT

protected:
    void executeJob(Job *job) override
    {
        auto *fetch = qobject_cast<CollectionFetchJob *>(job);
        if (!fetch) {
            notifyError(Job::UserDefinedError, QStringLiteral("Only folder listing is supported"));
            return;
        }
        Strova::Collection::List folders;
        // The folder's remote identifier serves as the directory path. A missing directory gives
        // an empty list, not an error.
        const QDir dir(fetch->collection().remoteId());
        // Sorting by name puts inbox before sent, which the check in main relies on.
        for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            Strova::Collection folder;
            // Joined with the directory's path, so that a reported folder can itself be listed by
            // a later fetch.
            folder.setRemoteId(dir.filePath(name));
            folder.setName(name);
            folder.setParentCollection(fetch->collection());
            folders << folder;
        }
        notifyCollectionsProcessed(folders);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir location;
    if (!location.isValid() || !QDir(location.path()).mkdir(QStringLiteral("inbox")) || !QDir(location.path()).mkdir(QStringLiteral("sent"))) {
        std::fprintf(stderr, "cannot prepare a folder\n");
        return 1;
    }

    FolderStore store;
    store.setPath(location.path() + QLatin1Char('/'));
    CollectionFetchJob *job = store.fetchCollections(store.topLevelCollection(), CollectionFetchJob::FirstLevel);
    // Stays 1 unless the slot below sees the expected answer, so a wrong result makes the program
    // fail.
    int status = 1;
    // The lambda refers to locals of main, which stay alive while app.exec() runs.
    QObject::connect(job, &AsyncJob::result, &app, [&](AsyncJob *) {
        const Strova::Collection::List folders = job->collections();
        // The size is tested before at(0), which must not be called on an empty list.
        if (job->error() == 0 && folders.size() == 2 && folders.at(0).name() == QLatin1String("inbox")) {
            std::printf("depot consumer: %lld folders in %s\n", static_cast<long long>(folders.size()), qPrintable(store.path()));
            status = 0;
        } else {
            std::fprintf(stderr, "unexpected answer: error %d, %lld folders\n", job->error(), static_cast<long long>(folders.size()));
        }
        app.quit();
    });
    app.exec();
    return status;
}

#include "main.moc"
