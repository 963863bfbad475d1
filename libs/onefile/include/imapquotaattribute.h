#pragma once

#include "onefile_export.h"

#include <attribute.h>

#include <QByteArray>
#include <QList>
#include <QMap>

namespace Strova
{

/**
 * The quota an IMAP server reports for a folder, stored on its collection
 * under the type "imapquota": the quota roots and, per root (by position),
 * the limit and the current usage of each resource ("STORAGE", "MESSAGE").
 *
 * Stored form: roots joined by " % ", then " %%%% ", the limit maps, then
 * " %%%% ", the usage maps. Maps are joined by " %%% ", their entries by
 * " %% ", each entry being key " % " value. The form is stored data and is
 * kept as it has always been written, with its known gaps: an attribute
 * with roots but no maps, or with a map without entries, does not read
 * back; a key holding "%" is cut at it when read.
 */
class ONEFILE_EXPORT ImapQuotaAttribute : public Attribute
{
public:
    using QuotaMap = QMap<QByteArray, qint64>;

    ImapQuotaAttribute();
    ImapQuotaAttribute(const QList<QByteArray> &roots, const QList<QuotaMap> &limits, const QList<QuotaMap> &usages);
    ~ImapQuotaAttribute() override;

    void setQuotas(const QList<QByteArray> &roots, const QList<QuotaMap> &limits, const QList<QuotaMap> &usages);
    QList<QByteArray> roots() const;
    QList<QuotaMap> limits() const;
    QList<QuotaMap> usages() const;

    QByteArray type() const override;
    ImapQuotaAttribute *clone() const override;
    QByteArray serialized() const override;
    void deserialize(const QByteArray &data) override;

private:
    QList<QByteArray> m_roots;
    QList<QuotaMap> m_limits;
    QList<QuotaMap> m_usages;
};

} // namespace Strova
