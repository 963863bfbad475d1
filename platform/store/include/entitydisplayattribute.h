#pragma once

#include "attribute.h"
#include "strova_store_export.h"

#include <QColor>
#include <QString>

#include <memory>

namespace Strova
{

class EntityDisplayAttributePrivate;

/**
 * How a collection or item is shown: a display name that may differ from the
 * collection's name, an icon name, an icon for the active state and a
 * background colour. Type name "ENTITYDISPLAY".
 */
class STROVA_STORE_EXPORT EntityDisplayAttribute : public Attribute
{
public:
    EntityDisplayAttribute();
    EntityDisplayAttribute(const EntityDisplayAttribute &other);
    EntityDisplayAttribute &operator=(const EntityDisplayAttribute &other);
    ~EntityDisplayAttribute() override;

    QString displayName() const;
    void setDisplayName(const QString &name);
    QString iconName() const;
    void setIconName(const QString &name);
    QString activeIconName() const;
    void setActiveIconName(const QString &name);
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);

    QByteArray type() const override;
    EntityDisplayAttribute *clone() const override;
    QByteArray serialized() const override;
    void deserialize(const QByteArray &data) override;

private:
    std::unique_ptr<EntityDisplayAttributePrivate> d;
};

} // namespace Strova
