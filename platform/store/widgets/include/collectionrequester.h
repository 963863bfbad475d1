#pragma once

#include "collection.h"
#include "strova_storewidgets_export.h"

#include <QStringList>
#include <QWidget>

#include <memory>

namespace Strova
{

class CollectionRequesterPrivate;

/** A line showing the chosen collection with a button that opens a CollectionDialog. */
class STROVA_STOREWIDGETS_EXPORT CollectionRequester : public QWidget
{
    Q_OBJECT
public:
    explicit CollectionRequester(QWidget *parent = nullptr);
    explicit CollectionRequester(const Collection &collection, QWidget *parent = nullptr);
    ~CollectionRequester() override;

    /** The chosen collection; invalid when none. */
    Collection collection() const;
    /** Shows the collection; its name is looked up in the store when not given. */
    void setCollection(const Collection &collection);

    void setMimeTypeFilter(const QStringList &mimeTypes);
    QStringList mimeTypeFilter() const;

    /** The text shown for the collection. */
    QString text() const;

public Q_SLOTS:
    /** Opens the dialog and takes the choice when it is accepted. */
    void chooseCollection();

Q_SIGNALS:
    void collectionChanged(const Strova::Collection &collection);

private:
    std::unique_ptr<CollectionRequesterPrivate> d;
};

} // namespace Strova
