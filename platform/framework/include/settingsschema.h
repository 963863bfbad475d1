#pragma once

#include "configsection.h"
#include "configstore.h"
#include "strova_framework_export.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

/**
 * Typed settings bound to members of a subclass.
 *
 * A subclass sets the current group, then adds one item per setting with a
 * reference to its member, a key and a default. Adding an item reads it at
 * once, so the members hold the stored values (or the defaults) as soon as
 * the constructor returns. load() re-reads the file and every item, save()
 * writes every item that is not locked and syncs the file.
 *
 * @code
 * MySettings::MySettings(QObject *parent) : SettingsSchema(QString(), parent)
 * {
 *     setCurrentGroup(QStringLiteral("General"));
 *     addItemInt(QStringLiteral("PollInterval"), m_pollInterval, 5)
 *         ->setLabel(i18nd("mydomain", "Poll interval in minutes."));
 * }
 * @endcode
 */
class STROVA_FRAMEWORK_EXPORT SettingsSchema : public QObject
{
    Q_OBJECT
public:
    /** One setting: a key in a group, a default, a label, and the member it fills. */
    class STROVA_FRAMEWORK_EXPORT Item
    {
    public:
        Item(const QString &group, const QString &key);
        virtual ~Item();
        Item(const Item &) = delete;
        Item &operator=(const Item &) = delete;

        QString group() const;
        QString key() const;
        /** The name the item is found by; the key unless set otherwise. */
        QString name() const;
        void setName(const QString &name);
        QString label() const;
        void setLabel(const QString &label);
        QString toolTip() const;
        void setToolTip(const QString &toolTip);
        QString whatsThis() const;
        void setWhatsThis(const QString &whatsThis);

        /** Locked by system-wide configuration, as found by the last read. */
        bool isImmutable() const;

        /** Reads the stored value, or the default, into the member. */
        virtual void readConfig(const ConfigFile *config) = 0;
        /** Writes the member; does nothing for a locked key. */
        virtual void writeConfig(const ConfigFile *config) = 0;
        /** Sets the member to the default. */
        virtual void setDefault() = 0;

        /** The member's value. */
        virtual QVariant property() const = 0;
        /** Sets the member from a variant converted to the item's type. */
        virtual void setProperty(const QVariant &value) = 0;
        virtual QVariant defaultValue() const = 0;
        /** The item's type, as a QMetaType id. */
        virtual int typeId() const = 0;

        bool isDefault() const;
        /** The member differs from what was last read or written. */
        virtual bool isSaveNeeded() const = 0;

    protected:
        void readImmutability(const ConfigSection &section);

    private:
        class Private;
        Private *const d;
    };

    /** An item of type T, stored with ConfigSection's typed readEntry/writeEntry. */
    template<typename T>
    class GenericItem : public Item
    {
    public:
        GenericItem(const QString &group, const QString &key, T &reference, const T &defaultValue)
            : Item(group, key), m_reference(reference), m_default(defaultValue), m_loaded(defaultValue)
        {
        }
        T value() const { return m_reference; }
        void setValue(const T &value) { m_reference = value; }
        T defaultTypedValue() const { return m_default; }

        void readConfig(const ConfigFile *config) override
        {
            const ConfigSection section(config, group());
            m_reference = section.readEntry(key(), m_default);
            m_loaded = m_reference;
            readImmutability(section);
        }
        void writeConfig(const ConfigFile *config) override
        {
            if (isImmutable()) {
                return;
            }
            ConfigSection section(config, group());
            if (section.writeEntry(key(), m_reference)) {
                m_loaded = m_reference;
            }
        }
        void setDefault() override { m_reference = m_default; }
        QVariant property() const override { return QVariant::fromValue(m_reference); }
        void setProperty(const QVariant &value) override { m_reference = value.value<T>(); }
        QVariant defaultValue() const override { return QVariant::fromValue(m_default); }
        int typeId() const override { return QMetaType::fromType<T>().id(); }
        bool isSaveNeeded() const override { return !(m_reference == m_loaded); }

    private:
        T &m_reference;
        T m_default;
        T m_loaded;
    };

    using ItemString = GenericItem<QString>;
    using ItemInt = GenericItem<int>;
    using ItemBool = GenericItem<bool>;
    using ItemLongLong = GenericItem<qint64>;
    using ItemDouble = GenericItem<double>;
    using ItemStringList = GenericItem<QStringList>;
    using ItemUrl = GenericItem<QUrl>;

    /** Settings in the configuration @p configName (empty: the main configuration, see ConfigStore::open()). */
    explicit SettingsSchema(const QString &configName = QString(), QObject *parent = nullptr);
    /** Settings in an open configuration. */
    explicit SettingsSchema(const ConfigStore::Ptr &config, QObject *parent = nullptr);
    ~SettingsSchema() override;

    ConfigStore::Ptr config() const;

    /** The group that items added from now on belong to. */
    void setCurrentGroup(const QString &group);
    QString currentGroup() const;

    /** Takes ownership of @p item, registers it under @p name (its key when empty) and reads it. */
    void addItem(Item *item, const QString &name = QString());
    ItemString *addItemString(const QString &key, QString &reference, const QString &defaultValue = QString());
    ItemInt *addItemInt(const QString &key, int &reference, int defaultValue = 0);
    ItemBool *addItemBool(const QString &key, bool &reference, bool defaultValue = false);
    ItemLongLong *addItemLongLong(const QString &key, qint64 &reference, qint64 defaultValue = 0);
    ItemDouble *addItemDouble(const QString &key, double &reference, double defaultValue = 0.0);
    ItemStringList *addItemStringList(const QString &key, QStringList &reference, const QStringList &defaultValue = QStringList());
    ItemUrl *addItemUrl(const QString &key, QUrl &reference, const QUrl &defaultValue = QUrl());

    /** The item registered under @p name, or null. */
    Item *findItem(const QString &name) const;
    QList<Item *> items() const;

    /**
     * Whether the setting @p name is locked by system-wide configuration and
     * must not be written. For a name without an item, the key of that name
     * in the current group is asked.
     */
    bool isImmutable(const QString &name) const;

    /** Re-reads the configuration file from disk, then every item. */
    void load();
    /** Reads every item from the configuration as it is in memory. */
    void read();
    /** Writes every unlocked item and syncs the file. False when writing failed. */
    bool save();
    /** Sets every item to its default (nothing is written). */
    void setDefaults();
    bool isDefaults() const;
    bool isSaveNeeded() const;

Q_SIGNALS:
    /** After load() and after a successful save(). */
    void configChanged();

protected:
    /** Hooks for subclasses with settings beyond the items. */
    virtual void usrRead();
    virtual bool usrSave();

private:
    class Private;
    Private *const d;
};
