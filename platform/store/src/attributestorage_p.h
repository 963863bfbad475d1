#pragma once

#include "attribute.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>

#include <memory>

namespace Strova
{

/**
 * The attributes of one collection or item: owned, deep-copied with the
 * entity, with the types removed since the last fetch and the stored form
 * each attribute had when it was fetched (so a modify job rewrites only the
 * attributes that really changed, and leaves a blob its reader could not
 * understand exactly as stored).
 */
class AttributeStorage
{
public:
    AttributeStorage() = default;
    AttributeStorage(const AttributeStorage &other)
    {
        *this = other;
    }
    AttributeStorage &operator=(const AttributeStorage &other)
    {
        if (this == &other) {
            return *this;
        }
        m_attributes.clear();
        for (auto it = other.m_attributes.cbegin(); it != other.m_attributes.cend(); ++it) {
            m_attributes.emplace(it->first, std::unique_ptr<Attribute>(it->second->clone()));
        }
        m_removed = other.m_removed;
        m_baseline = other.m_baseline;
        return *this;
    }

    void add(Attribute *attribute)
    {
        if (!attribute) {
            return;
        }
        const QByteArray type = attribute->type();
        m_attributes[type] = std::unique_ptr<Attribute>(attribute);
        m_removed.removeAll(type);
    }
    void remove(const QByteArray &type)
    {
        m_attributes.erase(type);
        if (!m_removed.contains(type)) {
            m_removed.append(type);
        }
    }
    bool has(const QByteArray &type) const
    {
        return m_attributes.find(type) != m_attributes.end();
    }
    Attribute *get(const QByteArray &type) const
    {
        const auto it = m_attributes.find(type);
        return it == m_attributes.end() ? nullptr : it->second.get();
    }
    QList<Attribute *> all() const
    {
        QList<Attribute *> list;
        list.reserve(int(m_attributes.size()));
        for (const auto &entry : m_attributes) {
            list.append(entry.second.get());
        }
        return list;
    }
    QList<QByteArray> removed() const
    {
        return m_removed;
    }
    void clear()
    {
        for (const auto &entry : m_attributes) {
            if (!m_removed.contains(entry.first)) {
                m_removed.append(entry.first);
            }
        }
        m_attributes.clear();
    }
    QByteArray baseline(const QByteArray &type) const
    {
        return m_baseline.value(type);
    }
    bool hasBaseline(const QByteArray &type) const
    {
        return m_baseline.contains(type);
    }
    void setBaseline(const QByteArray &type, const QByteArray &serialized)
    {
        m_baseline.insert(type, serialized);
    }
    void clearTracking()
    {
        m_removed.clear();
        m_baseline.clear();
    }

private:
    std::map<QByteArray, std::unique_ptr<Attribute>> m_attributes;
    QList<QByteArray> m_removed;
    QHash<QByteArray, QByteArray> m_baseline;
};

} // namespace Strova
