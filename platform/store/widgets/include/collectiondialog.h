#pragma once

#include "collection.h"
#include "strova_storewidgets_export.h"

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Strova
{

class CollectionDialogPrivate;

/**
 * A dialog listing the store's collection tree; only collections whose
 * content MIME types match the filter can be chosen (the others are shown
 * greyed so the tree keeps its shape).
 */
class STROVA_STOREWIDGETS_EXPORT CollectionDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CollectionDialog(QWidget *parent = nullptr);
    ~CollectionDialog() override;

    void setMimeTypeFilter(const QStringList &mimeTypes);
    QStringList mimeTypeFilter() const;

    /** Loads the tree from the store; emits loaded() when done. */
    void reload();
    Collection selectedCollection() const;
    void setSelectedCollection(const Collection &collection);
    /** The collections that can be chosen, in tree order. */
    Collection::List selectableCollections() const;

Q_SIGNALS:
    void loaded();

private:
    std::unique_ptr<CollectionDialogPrivate> d;
};

} // namespace Strova
