/*
 * Reads and writes typed entries of one named group. Each type is converted to or from raw bytes,
 * which go through readRawEntry() and writeRawEntry() to the ConfigData shared with the
 * ConfigFile. A section without data is invalid: reads give their defaults, and writes, deletions
 * and sync() return false.
 */
#include "configsection.h"
#include "configdata_p.h"
#include "configfile.h"

#include <QLocale>

class ConfigSection::Private
{
public:
    // Shared ownership lets a section outlive the ConfigFile it came from.
    QSharedPointer<ConfigData> data;
    QString name;
};

ConfigSection::ConfigSection()
    : d(new Private)
{
}

ConfigSection::ConfigSection(const ConfigFile *config, const QString &group)
    : d(new Private{config ? config->d : QSharedPointer<ConfigData>(), group})
{
}

// Copies the handle, not the entries: both sections work on the same data, so a write through one
// is seen by the other.
ConfigSection::ConfigSection(const ConfigSection &other)
    : d(new Private(*other.d))
{
}

ConfigSection &ConfigSection::operator=(const ConfigSection &other)
{
    if (this != &other) {
        *d = *other.d;
    }
    return *this;
}

ConfigSection::~ConfigSection() = default;

bool ConfigSection::isValid() const
{
    return !d->data.isNull();
}

QString ConfigSection::name() const
{
    return d->name;
}

bool ConfigSection::exists() const
{
    return d->data && d->data->hasGroup(d->name);
}

QStringList ConfigSection::keyList() const
{
    return d->data ? d->data->keyList(d->name) : QStringList();
}

bool ConfigSection::hasKey(const QString &key) const
{
    return d->data && d->data->read(d->name, key).has_value();
}

// QMap sorts by key, so the order in the file is lost here; keyList() keeps it.
QMap<QString, QString> ConfigSection::entryMap() const
{
    QMap<QString, QString> out;
    for (const QString &key : keyList()) {
        out.insert(key, readEntry(key, QString()));
    }
    return out;
}

QByteArray ConfigSection::readRawEntry(const QString &key, bool *found) const
{
    const std::optional<QByteArray> value = d->data ? d->data->read(d->name, key) : std::nullopt;
    // Tells a missing entry from an empty one, since both return empty bytes. Callers that do not
    // care may pass null.
    if (found) {
        *found = value.has_value();
    }
    return value.value_or(QByteArray());
}

bool ConfigSection::writeRawEntry(const QString &key, const QByteArray &value)
{
    return d->data && d->data->write(d->name, key, value);
}

QString ConfigSection::readEntry(const QString &key, const QString &defaultValue) const
{
    bool found = false;
    const QByteArray raw = readRawEntry(key, &found);
    return found ? QString::fromUtf8(raw) : defaultValue;
}

// Without this overload a string literal would choose the bool version, because C++ prefers the
// built-in pointer conversion to building a QString.
QString ConfigSection::readEntry(const QString &key, const char *defaultValue) const
{
    return readEntry(key, QString::fromUtf8(defaultValue));
}

QByteArray ConfigSection::readEntry(const QString &key, const QByteArray &defaultValue) const
{
    bool found = false;
    const QByteArray raw = readRawEntry(key, &found);
    return found ? raw : defaultValue;
}

bool ConfigSection::readEntry(const QString &key, bool defaultValue) const
{
    bool found = false;
    // Case and surrounding blanks do not matter, so " Yes " is true. Any word outside the two
    // lists gives the default.
    const QByteArray raw = readRawEntry(key, &found).trimmed().toLower();
    if (!found) {
        return defaultValue;
    }
    if (raw == "true" || raw == "1" || raw == "yes" || raw == "on") {
        return true;
    }
    if (raw == "false" || raw == "0" || raw == "no" || raw == "off") {
        return false;
    }
    return defaultValue;
}

double ConfigSection::readEntry(const QString &key, double defaultValue) const
{
    bool found = false;
    const QByteArray raw = readRawEntry(key, &found);
    if (!found) {
        return defaultValue;
    }
    bool ok = false;
    // Parses with a decimal point whatever the user's locale; "1,5" fails and gives the default.
    const double v = raw.trimmed().toDouble(&ok);
    return ok ? v : defaultValue;
}

QStringList ConfigSection::readEntry(const QString &key, const QStringList &defaultValue) const
{
    bool found = false;
    const QByteArray raw = readRawEntry(key, &found);
    // An entry that is present but empty yields an empty list, not the default.
    return found ? ConfigFormat::splitList(raw) : defaultValue;
}

QUrl ConfigSection::readEntry(const QString &key, const QUrl &defaultValue) const
{
    bool found = false;
    const QByteArray raw = readRawEntry(key, &found);
    return found ? QUrl(QString::fromUtf8(raw)) : defaultValue;
}

bool ConfigSection::writeEntry(const QString &key, const QString &value)
{
    return writeRawEntry(key, value.toUtf8());
}

// Needed for the same reason as the matching readEntry(): a literal would otherwise be stored as
// "true".
bool ConfigSection::writeEntry(const QString &key, const char *value)
{
    return writeRawEntry(key, QByteArray(value));
}

bool ConfigSection::writeEntry(const QString &key, const QByteArray &value)
{
    return writeRawEntry(key, value);
}

bool ConfigSection::writeEntry(const QString &key, bool value)
{
    return writeRawEntry(key, value ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
}

bool ConfigSection::writeEntry(const QString &key, double value)
{
    // Uses the fewest digits that still read back as the same number, so 0.1 is stored as 0.1.
    return writeRawEntry(key, QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
}

bool ConfigSection::writeEntry(const QString &key, const QStringList &value)
{
    return writeRawEntry(key, ConfigFormat::joinList(value));
}

bool ConfigSection::writeEntry(const QString &key, const QUrl &value)
{
    // Percent-encoding keeps the stored text plain ASCII; a space in the path becomes %20.
    return writeRawEntry(key, value.toString(QUrl::FullyEncoded).toUtf8());
}

bool ConfigSection::deleteEntry(const QString &key)
{
    return d->data && d->data->remove(d->name, key);
}

bool ConfigSection::deleteGroup()
{
    return d->data && d->data->removeGroup(d->name);
}

bool ConfigSection::isImmutable() const
{
    return d->data && d->data->isGroupLocked(d->name);
}

bool ConfigSection::isEntryImmutable(const QString &key) const
{
    return d->data && d->data->isEntryLocked(d->name, key);
}

bool ConfigSection::sync()
{
    // Writes the pending changes of the whole file, including those made through other sections.
    return d->data && d->data->sync();
}
