/*
 * Keeps quota roots with their limits and usages and packs the three lists into one byte string.
 * The length of a percent run shows the nesting: four between the sections, three between maps,
 * two between entries, one between roots or between key and value. Writing adds a separator after
 * each element and then cuts the last one. Reading splits from the longest run down to the
 * shortest, as a short run is also found inside a longer one.
 */
#include "imapquotaattribute.h"

#include <QDebug>
#include <QString>
#include <QStringList>

namespace Strova
{

namespace
{

// Removes the last n bytes (all of them when there are fewer).
void cut(QByteArray &data, int n)
{
    data.chop(n);
}

// Writes each entry as key, percent sign and number, and leaves the five bytes " %%% " after the
// last map for the caller to cut.
void appendMaps(QByteArray &data, const QList<ImapQuotaAttribute::QuotaMap> &maps)
{
    for (const ImapQuotaAttribute::QuotaMap &map : maps) {
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            data += it.key();
            data += " % ";
            data += QByteArray::number(it.value());
            data += " %% ";
        }
        // An empty map cuts into the text before it; the stored form has always done so.
        cut(data, 4);
        data += " %%% ";
    }
}

// Takes the text of one section apart: "STORAGE % 1000 %% MESSAGE % 20" gives one map with STORAGE
// 1000 and MESSAGE 20.
QList<ImapQuotaAttribute::QuotaMap> readMaps(const QString &text)
{
    QList<ImapQuotaAttribute::QuotaMap> maps;
    const QStringList mapTexts = text.trimmed().split(QStringLiteral("%%%"));
    for (const QString &mapText : mapTexts) {
        ImapQuotaAttribute::QuotaMap map;
        const QStringList entryTexts = mapText.split(QStringLiteral("%%"));
        for (const QString &entryText : entryTexts) {
            const QByteArray entry = entryText.trimmed().toUtf8().trimmed();
            const qsizetype percent = entry.indexOf('%');
            // A piece without a percent sign serves as both key and value, so a bare name gets 0.
            const QByteArray key = percent >= 0 ? entry.left(percent) : entry;
            const QByteArray value = percent >= 0 ? entry.mid(percent + 1) : entry;
            bool ok = false;
            const qint64 number = value.trimmed().toLongLong(&ok, 10);
            // A later entry with the same key replaces an earlier one.
            map.insert(key.trimmed(), ok ? number : 0);
        }
        maps.append(map);
    }
    return maps;
}

} // namespace

ImapQuotaAttribute::ImapQuotaAttribute() = default;

ImapQuotaAttribute::ImapQuotaAttribute(const QList<QByteArray> &roots, const QList<QuotaMap> &limits,
                                       const QList<QuotaMap> &usages)
    : m_roots(roots)
    , m_limits(limits)
    , m_usages(usages)
{
}

ImapQuotaAttribute::~ImapQuotaAttribute() = default;

void ImapQuotaAttribute::setQuotas(const QList<QByteArray> &roots, const QList<QuotaMap> &limits, const QList<QuotaMap> &usages)
{
    m_roots = roots;
    m_limits = limits;
    m_usages = usages;
}

QList<QByteArray> ImapQuotaAttribute::roots() const
{
    return m_roots;
}

QList<ImapQuotaAttribute::QuotaMap> ImapQuotaAttribute::limits() const
{
    return m_limits;
}

QList<ImapQuotaAttribute::QuotaMap> ImapQuotaAttribute::usages() const
{
    return m_usages;
}

QByteArray ImapQuotaAttribute::type() const
{
    static const QByteArray name = QByteArrayLiteral("imapquota");
    return name;
}

ImapQuotaAttribute *ImapQuotaAttribute::clone() const
{
    return new ImapQuotaAttribute(m_roots, m_limits, m_usages);
}

QByteArray ImapQuotaAttribute::serialized() const
{
    QByteArray data;
    for (const QByteArray &root : m_roots) {
        data += root;
        data += " % ";
    }
    // Cuts the " % " after the last root; without roots there is nothing to cut.
    cut(data, 3);
    data += " %%%% ";
    appendMaps(data, m_limits);
    cut(data, 5);
    data += " %%%% ";
    appendMaps(data, m_usages);
    cut(data, 5);
    return data;
}

void ImapQuotaAttribute::deserialize(const QByteArray &data)
{
    // Old values go first, so blank or malformed data leaves the attribute empty.
    m_roots.clear();
    m_limits.clear();
    m_usages.clear();
    if (data.trimmed().isEmpty()) {
        return;
    }
    const QStringList members = QString::fromUtf8(data).split(QStringLiteral("%%%%"));
    if (members.size() != 3) {
        qWarning() << "We didn't find exactly three members in this quota serialization";
        return;
    }
    // The spaces belong to the separator here, so a single percent sign inside a root name does
    // not split it.
    const QStringList roots = members.at(0).trimmed().split(QStringLiteral(" % "));
    for (const QString &root : roots) {
        m_roots.append(root.trimmed().toUtf8());
    }
    m_limits = readMaps(members.at(1));
    m_usages = readMaps(members.at(2));
}

} // namespace Strova
