#pragma once

#include "strova_framework_export.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <concepts>
#include <limits>
#include <memory>
#include <type_traits>

class ConfigFile;

/**
 * One group of a ConfigFile or ConfigStore.
 *
 * A section keeps the configuration's data alive, so it may outlive the
 * object it came from. readEntry() returns the default for a missing key and
 * for a value that does not parse as the asked type. writeEntry() and
 * deleteEntry() return false, and change nothing, for a key that system-wide
 * configuration locks (see isEntryImmutable()). Changes reach the file with
 * sync().
 *
 * Types: strings, byte arrays, integers of any width, bool ("true"/"false";
 * "1", "yes", "on" are read as true and "0", "no", "off" as false), double,
 * string lists and URLs.
 */
class STROVA_FRAMEWORK_EXPORT ConfigSection
{
public:
    /** An invalid section: reads give defaults, writes fail. */
    ConfigSection();
    ConfigSection(const ConfigFile *config, const QString &group);
    ConfigSection(const ConfigSection &other);
    ConfigSection &operator=(const ConfigSection &other);
    ~ConfigSection();

    bool isValid() const;
    QString name() const;
    /** True when the group holds at least one entry. */
    bool exists() const;
    QStringList keyList() const;
    bool hasKey(const QString &key) const;
    /** Every entry as text. */
    QMap<QString, QString> entryMap() const;

    QString readEntry(const QString &key, const QString &defaultValue = QString()) const;
    QString readEntry(const QString &key, const char *defaultValue) const;
    QByteArray readEntry(const QString &key, const QByteArray &defaultValue) const;
    bool readEntry(const QString &key, bool defaultValue) const;
    double readEntry(const QString &key, double defaultValue) const;
    QStringList readEntry(const QString &key, const QStringList &defaultValue) const;
    QUrl readEntry(const QString &key, const QUrl &defaultValue) const;
    template<std::integral T>
        requires(!std::same_as<T, bool>)
    T readEntry(const QString &key, T defaultValue) const
    {
        bool found = false;
        const QByteArray raw = readRawEntry(key, &found);
        if (!found) {
            return defaultValue;
        }
        bool ok = false;
        if constexpr (std::is_signed_v<T>) {
            const qlonglong v = raw.trimmed().toLongLong(&ok);
            if (!ok || v < qlonglong(std::numeric_limits<T>::min()) || v > qlonglong(std::numeric_limits<T>::max())) {
                return defaultValue;
            }
            return T(v);
        } else {
            const qulonglong v = raw.trimmed().toULongLong(&ok);
            if (!ok || v > qulonglong(std::numeric_limits<T>::max())) {
                return defaultValue;
            }
            return T(v);
        }
    }

    /** An enumeration is stored as its number. */
    template<typename T>
        requires std::is_enum_v<T>
    T readEntry(const QString &key, T defaultValue) const
    {
        using U = std::underlying_type_t<T>;
        return T(readEntry(key, U(defaultValue)));
    }

    bool writeEntry(const QString &key, const QString &value);
    bool writeEntry(const QString &key, const char *value);
    bool writeEntry(const QString &key, const QByteArray &value);
    bool writeEntry(const QString &key, bool value);
    bool writeEntry(const QString &key, double value);
    bool writeEntry(const QString &key, const QStringList &value);
    bool writeEntry(const QString &key, const QUrl &value);
    template<std::integral T>
        requires(!std::same_as<T, bool>)
    bool writeEntry(const QString &key, T value)
    {
        if constexpr (std::is_signed_v<T>) {
            return writeRawEntry(key, QByteArray::number(qlonglong(value)));
        } else {
            return writeRawEntry(key, QByteArray::number(qulonglong(value)));
        }
    }

    template<typename T>
        requires std::is_enum_v<T>
    bool writeEntry(const QString &key, T value)
    {
        return writeEntry(key, std::underlying_type_t<T>(value));
    }

    /** Removes the key from the per-user file; a system-wide default then shows again. */
    bool deleteEntry(const QString &key);
    /** Removes the whole group. */
    bool deleteGroup();

    /** The group is locked (by a group or file lock). */
    bool isImmutable() const;
    /** The key is locked: writes and deletions are refused. */
    bool isEntryImmutable(const QString &key) const;

    /** Writes the configuration's pending changes (all groups). */
    bool sync();

    /** The stored bytes of @p key, unescaped; @p found tells whether it exists. */
    QByteArray readRawEntry(const QString &key, bool *found = nullptr) const;
    bool writeRawEntry(const QString &key, const QByteArray &value);

private:
    class Private;
    std::unique_ptr<Private> d;
};
