#pragma once

#include "onefile_export.h"

#include <attribute.h>

#include <QByteArray>
#include <QList>

namespace Strova
{

/**
 * The IMAP-style flags of a mail folder ("\\Noselect", "\\HasChildren" ...),
 * stored on its collection under the type "collectionflags".
 *
 * Stored form: the flags joined by single spaces. Reading splits at every
 * space, so empty data reads back as one empty flag.
 */
class ONEFILE_EXPORT CollectionFlagsAttribute : public Attribute
{
public:
    explicit CollectionFlagsAttribute(const QList<QByteArray> &flags = QList<QByteArray>());
    ~CollectionFlagsAttribute() override;

    void setFlags(const QList<QByteArray> &flags);
    const QList<QByteArray> &flags() const;

    QByteArray type() const override;
    CollectionFlagsAttribute *clone() const override;
    QByteArray serialized() const override;
    void deserialize(const QByteArray &data) override;

private:
    QList<QByteArray> m_flags;
};

} // namespace Strova
