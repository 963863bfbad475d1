/*
 * Fetches the collection tree with an asynchronous job and builds one tree item per collection,
 * marking those outside the MIME filter as not selectable. That item flag is then the single test
 * for what may be chosen: the Ok button, double click, selectedCollection() and
 * selectableCollections() all read it. The flags are set while the tree is filled, so the filter
 * has to be set before reload().
 */
#include "collectiondialog.h"

#include "collectionfetchjob.h"
#include "i18n.h"

#include <QDialogButtonBox>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace Strova
{

namespace
{
const char domain[] = "strova_storewidgets";
}

class CollectionDialogPrivate
{
public:
    QStringList mimeTypes;
    QTreeWidget *tree = nullptr;
    QLabel *message = nullptr;
    QDialogButtonBox *buttons = nullptr;
    // Keyed by collection id. The tree items carry only the id in Qt::UserRole, and the full
    // collection is looked up here.
    QHash<qint64, Collection> collections;
    // The id to make current once its item exists; lets setSelectedCollection() be called before
    // reload().
    qint64 wanted = -1;

    // One shared type is enough, and types are compared as exact strings, so a parent type such as
    // text/plain does not match its subtypes. An empty filter matches everything.
    bool matches(const Collection &c) const
    {
        if (mimeTypes.isEmpty()) {
            return true;
        }
        for (const QString &mime : mimeTypes) {
            if (c.contentMimeTypes().contains(mime)) {
                return true;
            }
        }
        return false;
    }
};

CollectionDialog::CollectionDialog(QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<CollectionDialogPrivate>())
{
    setWindowTitle(i18ndc(domain, "@title:window", "Select a Folder"));
    auto *layout = new QVBoxLayout(this);
    d->tree = new QTreeWidget(this);
    d->tree->setHeaderHidden(true);
    d->message = new QLabel(this);
    d->message->setWordWrap(true);
    d->message->hide();
    d->buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    d->buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    layout->addWidget(d->tree);
    layout->addWidget(d->message);
    layout->addWidget(d->buttons);
    connect(d->buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(d->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Follows the current item rather than the selection, because an item that is not selectable
    // can still become current. The item is null when the tree is emptied, which disables Ok.
    connect(d->tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        d->buttons->button(QDialogButtonBox::Ok)->setEnabled(item && (item->flags() & Qt::ItemIsSelectable));
    });
    connect(d->tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        if (item && (item->flags() & Qt::ItemIsSelectable)) {
            accept();
        }
    });
}

CollectionDialog::~CollectionDialog() = default;

// Only stores the list; items already in the tree keep their flags until the next reload().
void CollectionDialog::setMimeTypeFilter(const QStringList &mimeTypes)
{
    d->mimeTypes = mimeTypes;
}

QStringList CollectionDialog::mimeTypeFilter() const
{
    return d->mimeTypes;
}

void CollectionDialog::reload()
{
    auto *job = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive, this);
    connect(job, &AsyncJob::result, this, [this, job](AsyncJob *) {
        d->tree->clear();
        d->collections.clear();
        if (job->error()) {
            d->message->setText(job->errorText());
            d->message->show();
            // Emitted after a failure too, so a listener is not left waiting; the tree is empty
            // then and the message label shows the error.
            Q_EMIT loaded();
            return;
        }
        d->message->hide();
        QHash<qint64, QTreeWidgetItem *> items;
        for (const Collection &c : job->collections()) {
            d->collections.insert(c.id(), c);
            // A parent not yet in items gives null and the collection lands at the top level, so
            // correct nesting depends on the job listing parents before their children.
            QTreeWidgetItem *parentItem = items.value(c.parentCollection().id());
            auto *item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(d->tree);
            item->setText(0, c.displayName());
            item->setData(0, Qt::UserRole, c.id());
            // Must come before setCurrentItem() below, whose signal handler reads the flags to
            // switch the Ok button.
            if (!d->matches(c)) {
                item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
                item->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
            }
            items.insert(c.id(), item);
            if (c.id() == d->wanted) {
                d->tree->setCurrentItem(item);
            }
        }
        d->tree->expandAll();
        Q_EMIT loaded();
    });
    job->start();
}

Collection CollectionDialog::selectedCollection() const
{
    QTreeWidgetItem *item = d->tree->currentItem();
    if (!item || !(item->flags() & Qt::ItemIsSelectable)) {
        return Collection();
    }
    return d->collections.value(item->data(0, Qt::UserRole).toLongLong());
}

// With the tree still empty the loop finds nothing, and reload() selects the item later through
// wanted.
void CollectionDialog::setSelectedCollection(const Collection &collection)
{
    d->wanted = collection.id();
    QTreeWidgetItemIterator it(d->tree);
    while (*it) {
        if ((*it)->data(0, Qt::UserRole).toLongLong() == collection.id()) {
            d->tree->setCurrentItem(*it);
            break;
        }
        ++it;
    }
}

// The iterator visits a parent before its children, which gives the tree order; greyed items are
// passed over but their children are still visited.
Collection::List CollectionDialog::selectableCollections() const
{
    Collection::List list;
    QTreeWidgetItemIterator it(d->tree);
    while (*it) {
        if ((*it)->flags() & Qt::ItemIsSelectable) {
            list.append(d->collections.value((*it)->data(0, Qt::UserRole).toLongLong()));
        }
        ++it;
    }
    return list;
}

} // namespace Strova
