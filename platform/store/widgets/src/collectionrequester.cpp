/*
 * Shows one collection in a read-only line and lets the user replace it through a dialog. Both
 * setting from code and choosing in the dialog go through setCollection(), which updates the text
 * and emits collectionChanged(). A collection that comes without a name is first looked up by a
 * job, and the signal then waits for the result.
 */
#include "collectionrequester.h"

#include "collectiondialog.h"
#include "collectionfetchjob.h"
#include "i18n.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

namespace Strova
{

namespace
{
const char domain[] = "strova_storewidgets";
}

class CollectionRequesterPrivate
{
public:
    Collection collection;
    QStringList mimeTypes;
    QLineEdit *edit = nullptr;
    QToolButton *button = nullptr;
    // Goes null when the job is deleted, so setCollection() can test it before killing a lookup
    // that is still running.
    QPointer<CollectionFetchJob> lookup;
};

CollectionRequester::CollectionRequester(QWidget *parent)
    : QWidget(parent)
    , d(std::make_unique<CollectionRequesterPrivate>())
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    d->edit = new QLineEdit(this);
    d->edit->setReadOnly(true);
    d->edit->setPlaceholderText(i18ndc(domain, "@info:placeholder", "No folder selected"));
    d->button = new QToolButton(this);
    d->button->setText(QStringLiteral("…"));
    d->button->setToolTip(i18ndc(domain, "@info:tooltip", "Open a dialog to select a folder"));
    layout->addWidget(d->edit);
    layout->addWidget(d->button);
    connect(d->button, &QToolButton::clicked, this, &CollectionRequester::chooseCollection);
}

CollectionRequester::CollectionRequester(const Collection &collection, QWidget *parent)
    : CollectionRequester(parent)
{
    // For a collection with a name the signal is emitted right here, before a caller can connect;
    // read collection() instead.
    setCollection(collection);
}

CollectionRequester::~CollectionRequester() = default;

Collection CollectionRequester::collection() const
{
    return d->collection;
}

void CollectionRequester::setCollection(const Collection &collection)
{
    d->collection = collection;
    // A newer choice replaces a pending lookup, whose result no longer matters.
    if (d->lookup) {
        d->lookup->kill(AsyncJob::Quietly);
    }
    // An id of 0 also shows the empty line, but collection() still returns the object that was
    // passed.
    if (!collection.isValid() || collection.id() == 0) {
        d->edit->clear();
        Q_EMIT collectionChanged(d->collection);
        return;
    }
    d->edit->setText(collection.displayName());
    // Until the result arrives, collection() returns the nameless collection and no signal has
    // been sent.
    if (collection.name().isEmpty()) {
        auto *job = new CollectionFetchJob(collection, CollectionFetchJob::Base, this);
        d->lookup = job;
        const qint64 id = collection.id();
        connect(job, &AsyncJob::result, this, [this, job, id](AsyncJob *) {
            // Drops a late result: if 5 was being looked up and 7 has been set since, the ids
            // differ and 7 stays.
            if (d->collection.id() != id) {
                return;
            }
            if (job->error() || job->collections().isEmpty()) {
                // The folder is gone: nothing is selected any more.
                d->collection = Collection();
                d->edit->clear();
            } else {
                d->collection = job->collections().first();
                d->edit->setText(d->collection.displayName());
            }
            Q_EMIT collectionChanged(d->collection);
        });
        job->start();
        return;
    }
    Q_EMIT collectionChanged(d->collection);
}

void CollectionRequester::setMimeTypeFilter(const QStringList &mimeTypes)
{
    d->mimeTypes = mimeTypes;
}

QStringList CollectionRequester::mimeTypeFilter() const
{
    return d->mimeTypes;
}

QString CollectionRequester::text() const
{
    return d->edit->text();
}

void CollectionRequester::chooseCollection()
{
    // Created on the heap because open() returns at once; the choice arrives later through
    // accepted, and the dialog is deleted after closing.
    auto *dialog = new CollectionDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Filter and current choice go in before reload(), which applies both while it fills the tree.
    dialog->setMimeTypeFilter(d->mimeTypes);
    dialog->setSelectedCollection(d->collection);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const Collection chosen = dialog->selectedCollection();
        // An invalid choice leaves the previous collection in place.
        if (chosen.isValid()) {
            setCollection(chosen);
        }
    });
    dialog->reload();
    dialog->open();
}

} // namespace Strova
