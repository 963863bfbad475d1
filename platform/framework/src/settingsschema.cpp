/*
 * Ties variables of the calling program to entries of a ConfigStore. An add method builds an item
 * around a reference to the caller's variable, and addItem() fills that variable from the store at
 * once. From then on read() copies from the store to the variables and save() copies back and
 * syncs. An item keeps the group that was current when it was added, so setCurrentGroup() has to
 * come before the adds meant for it. The schema owns its items and deletes them; its destructor
 * calls no save(), so edits not saved by then stay out of the store.
 */
#include "settingsschema.h"

#include <QHash>

class SettingsSchema::Item::Private
{
public:
    QString group;
    QString key;
    QString name;
    QString label;
    QString toolTip;
    QString whatsThis;
    bool immutable = false;
};

// The name starts out equal to the key, so an item added without a name is found by its key. The
// braces fill the fields in declaration order: moving a field of Private means moving its value
// here.
SettingsSchema::Item::Item(const QString &group, const QString &key)
    : d(new Private{group, key, key, {}, {}, {}, false})
{
}

SettingsSchema::Item::~Item()
{
    delete d;
}

QString SettingsSchema::Item::group() const { return d->group; }
QString SettingsSchema::Item::key() const { return d->key; }
QString SettingsSchema::Item::name() const { return d->name; }
void SettingsSchema::Item::setName(const QString &name) { d->name = name; }
QString SettingsSchema::Item::label() const { return d->label; }
void SettingsSchema::Item::setLabel(const QString &label) { d->label = label; }
QString SettingsSchema::Item::toolTip() const { return d->toolTip; }
void SettingsSchema::Item::setToolTip(const QString &toolTip) { d->toolTip = toolTip; }
QString SettingsSchema::Item::whatsThis() const { return d->whatsThis; }
void SettingsSchema::Item::setWhatsThis(const QString &whatsThis) { d->whatsThis = whatsThis; }
bool SettingsSchema::Item::isImmutable() const { return d->immutable; }

// Compares the current value, not the file: an entry stored with the default value counts as
// default too.
bool SettingsSchema::Item::isDefault() const
{
    return property() == defaultValue();
}

// Keeps a snapshot of the lock for Item::isImmutable(), which answers false until this has run.
// SettingsSchema::isImmutable() asks the store afresh instead.
void SettingsSchema::Item::readImmutability(const ConfigSection &section)
{
    d->immutable = section.isEntryImmutable(d->key);
}

class SettingsSchema::Private
{
public:
    ConfigStore::Ptr config;
    QString currentGroup;
    QList<Item *> items;
    // Holds the same pointers as items, under the name an item had when it was added. A later
    // setName() does not move the entry.
    QHash<QString, Item *> byName;
};

SettingsSchema::SettingsSchema(const QString &configName, QObject *parent)
    : SettingsSchema(ConfigStore::open(configName), parent)
{
}

SettingsSchema::SettingsSchema(const ConfigStore::Ptr &config, QObject *parent)
    : QObject(parent), d(new Private)
{
    // A null handle is replaced by the store that open() gives without a name, so the other
    // methods use d->config unchecked.
    d->config = config ? config : ConfigStore::open();
}

SettingsSchema::~SettingsSchema()
{
    // Deleting through one container is enough, since byName points to the same objects.
    qDeleteAll(d->items);
    delete d;
}

ConfigStore::Ptr SettingsSchema::config() const
{
    return d->config;
}

void SettingsSchema::setCurrentGroup(const QString &group)
{
    d->currentGroup = group;
}

QString SettingsSchema::currentGroup() const
{
    return d->currentGroup;
}

void SettingsSchema::addItem(Item *item, const QString &name)
{
    if (!item) {
        return;
    }
    if (!name.isEmpty()) {
        item->setName(name);
    }
    // A second item of the same name replaces the first, which is deleted here: pointers to it
    // kept from an earlier add or from items() are dead afterwards.
    if (Item *old = d->byName.value(item->name())) {
        d->items.removeOne(old);
        delete old;
    }
    d->items.append(item);
    d->byName.insert(item->name(), item);
    // Overwrites the bound variable during the add, so a value meant to be saved has to be
    // assigned after it.
    item->readConfig(d->config.data());
}

SettingsSchema::ItemString *SettingsSchema::addItemString(const QString &key, QString &reference, const QString &defaultValue)
{
    auto *item = new ItemString(d->currentGroup, key, reference, defaultValue);
    addItem(item);
    return item;
}

SettingsSchema::ItemInt *SettingsSchema::addItemInt(const QString &key, int &reference, int defaultValue)
{
    auto *item = new ItemInt(d->currentGroup, key, reference, defaultValue);
    addItem(item);
    return item;
}

SettingsSchema::ItemBool *SettingsSchema::addItemBool(const QString &key, bool &reference, bool defaultValue)
{
    auto *item = new ItemBool(d->currentGroup, key, reference, defaultValue);
    addItem(item);
    return item;
}

SettingsSchema::ItemLongLong *SettingsSchema::addItemLongLong(const QString &key, qint64 &reference, qint64 defaultValue)
{
    auto *item = new ItemLongLong(d->currentGroup, key, reference, defaultValue);
    addItem(item);
    return item;
}

SettingsSchema::ItemDouble *SettingsSchema::addItemDouble(const QString &key, double &reference, double defaultValue)
{
    auto *item = new ItemDouble(d->currentGroup, key, reference, defaultValue);
    addItem(item);
    return item;
}

SettingsSchema::ItemStringList *SettingsSchema::addItemStringList(const QString &key, QStringList &reference, const QStringList &defaultValue)
{
    auto *item = new ItemStringList(d->currentGroup, key, reference, defaultValue);
    addItem(item);
    return item;
}

SettingsSchema::ItemUrl *SettingsSchema::addItemUrl(const QString &key, QUrl &reference, const QUrl &defaultValue)
{
    auto *item = new ItemUrl(d->currentGroup, key, reference, defaultValue);
    addItem(item);
    return item;
}

SettingsSchema::Item *SettingsSchema::findItem(const QString &name) const
{
    return d->byName.value(name);
}

QList<SettingsSchema::Item *> SettingsSchema::items() const
{
    return d->items;
}

// The name of an item comes first: with key "Email" and name "mail", asking for "mail" checks
// "Email" in the item's own group. An unknown name is taken as a key of the current group.
bool SettingsSchema::isImmutable(const QString &name) const
{
    if (const Item *item = findItem(name)) {
        return d->config->isEntryImmutable(item->group(), item->key());
    }
    return d->config->isEntryImmutable(d->currentGroup, name);
}

void SettingsSchema::load()
{
    // The store has to reread its files first, because read() takes what the store holds in
    // memory.
    d->config->reparseConfiguration();
    read();
    Q_EMIT configChanged();
}

void SettingsSchema::read()
{
    for (Item *item : std::as_const(d->items)) {
        item->readConfig(d->config.data());
    }
    // Runs after the items, so an override sees their fresh values.
    usrRead();
}

bool SettingsSchema::save()
{
    for (Item *item : std::as_const(d->items)) {
        item->writeConfig(d->config.data());
    }
    // Comes before sync(), so that entries written by an override go out in the same sync.
    bool ok = usrSave();
    // sync() stands on the left so that it runs even when usrSave() returned false; the other way
    // round the short circuit would skip it and the items' changes would stay unwritten.
    ok = d->config->sync() && ok;
    if (ok) {
        Q_EMIT configChanged();
    }
    return ok;
}

// Changes the items alone; the store learns of it at the next save().
void SettingsSchema::setDefaults()
{
    for (Item *item : std::as_const(d->items)) {
        item->setDefault();
    }
}

bool SettingsSchema::isDefaults() const
{
    for (const Item *item : std::as_const(d->items)) {
        if (!item->isDefault()) {
            return false;
        }
    }
    return true;
}

bool SettingsSchema::isSaveNeeded() const
{
    for (const Item *item : std::as_const(d->items)) {
        if (item->isSaveNeeded()) {
            return true;
        }
    }
    return false;
}

void SettingsSchema::usrRead()
{
}

// The default answer is true, which leaves the result of save() to sync().
bool SettingsSchema::usrSave()
{
    return true;
}
