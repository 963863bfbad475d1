#pragma once

#include <attribute.h>

#include <QString>

/**
 * The sync state of one collection: the delta link of its last successful
 * delta query. A collection without it, or with an empty link, is
 * synchronised in full. Its stored form is the link in UTF-8.
 */
class GraphSyncStateAttribute : public Strova::Attribute
{
public:
    GraphSyncStateAttribute() = default;
    explicit GraphSyncStateAttribute(const QString &deltaLink);
    ~GraphSyncStateAttribute() override;

    QByteArray type() const override;
    GraphSyncStateAttribute *clone() const override;
    QByteArray serialized() const override;
    void deserialize(const QByteArray &data) override;

    QString deltaLink;
};
