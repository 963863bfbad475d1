/*
 * Lets a settings schema hold colours and fonts and tie them to a form. An item keeps a reference
 * to a variable of the caller, so reading and setting go straight into that variable, which must
 * outlive the item's use. Beside it sits a copy of the value last read or written, and a
 * difference between the two marks the item as needing a save. The add functions create the item
 * in the group current at the time of the call, so the group has to be chosen first.
 */
#include "guisettingsschema.h"
#include "settingsdialogbinder.h"

GuiSettingsSchema::ItemColor::ItemColor(const QString &group, const QString &key, QColor &reference, const QColor &defaultValue)
    : Item(group, key), m_reference(reference), m_default(defaultValue), m_loaded(defaultValue)
{
}

void GuiSettingsSchema::ItemColor::readConfig(const ConfigFile *config)
{
    const ConfigSection section(config, group());
    // A missing or unparsable entry gives an invalid colour, which the next line replaces with the
    // default.
    const QColor stored = QColor::fromString(section.readEntry(key(), QString()));
    m_reference = stored.isValid() ? stored : m_default;
    m_loaded = m_reference;
    readImmutability(section);
}

void GuiSettingsSchema::ItemColor::writeConfig(const ConfigFile *config)
{
    if (isImmutable()) {
        return;
    }
    ConfigSection section(config, group());
    // An opaque colour takes the short form, any other keeps its alpha: QColor(255, 0, 0) becomes
    // "#ff0000", and with alpha 128 "#80ff0000". An invalid colour is written as an empty string,
    // which reads back as the default.
    const QString text = !m_reference.isValid() ? QString()
        : m_reference.alpha() == 255 ? m_reference.name(QColor::HexRgb) : m_reference.name(QColor::HexArgb);
    // A failed write leaves m_loaded alone, so isSaveNeeded() still reports the change.
    if (section.writeEntry(key(), text)) {
        m_loaded = m_reference;
    }
}

void GuiSettingsSchema::ItemColor::setDefault() { m_reference = m_default; }
QVariant GuiSettingsSchema::ItemColor::property() const { return QVariant::fromValue(m_reference); }
void GuiSettingsSchema::ItemColor::setProperty(const QVariant &value) { m_reference = value.value<QColor>(); }
QVariant GuiSettingsSchema::ItemColor::defaultValue() const { return QVariant::fromValue(m_default); }
int GuiSettingsSchema::ItemColor::typeId() const { return QMetaType::QColor; }
bool GuiSettingsSchema::ItemColor::isSaveNeeded() const { return m_reference != m_loaded; }

GuiSettingsSchema::ItemFont::ItemFont(const QString &group, const QString &key, QFont &reference, const QFont &defaultValue)
    : Item(group, key), m_reference(reference), m_default(defaultValue), m_loaded(defaultValue)
{
}

void GuiSettingsSchema::ItemFont::readConfig(const ConfigFile *config)
{
    const ConfigSection section(config, group());
    QFont font;
    const QString stored = section.readEntry(key(), QString());
    // Parsing goes into a scratch font, so an entry that fails to parse can't leave a half-read
    // font in the caller's variable.
    m_reference = (!stored.isEmpty() && font.fromString(stored)) ? font : m_default;
    m_loaded = m_reference;
    readImmutability(section);
}

void GuiSettingsSchema::ItemFont::writeConfig(const ConfigFile *config)
{
    if (isImmutable()) {
        return;
    }
    ConfigSection section(config, group());
    if (section.writeEntry(key(), m_reference.toString())) {
        m_loaded = m_reference;
    }
}

void GuiSettingsSchema::ItemFont::setDefault() { m_reference = m_default; }
QVariant GuiSettingsSchema::ItemFont::property() const { return QVariant::fromValue(m_reference); }
void GuiSettingsSchema::ItemFont::setProperty(const QVariant &value) { m_reference = value.value<QFont>(); }
QVariant GuiSettingsSchema::ItemFont::defaultValue() const { return QVariant::fromValue(m_default); }
int GuiSettingsSchema::ItemFont::typeId() const { return QMetaType::QFont; }
bool GuiSettingsSchema::ItemFont::isSaveNeeded() const { return m_reference != m_loaded; }

GuiSettingsSchema::GuiSettingsSchema(const QString &configName, QObject *parent)
    : SettingsSchema(configName, parent)
{
}

GuiSettingsSchema::GuiSettingsSchema(const ConfigStore::Ptr &config, QObject *parent)
    : SettingsSchema(config, parent)
{
}

GuiSettingsSchema::~GuiSettingsSchema() = default;

GuiSettingsSchema::ItemColor *GuiSettingsSchema::addItemColor(const QString &key, QColor &reference, const QColor &defaultValue)
{
    auto *item = new ItemColor(currentGroup(), key, reference, defaultValue);
    addItem(item);
    return item;
}

GuiSettingsSchema::ItemFont *GuiSettingsSchema::addItemFont(const QString &key, QFont &reference, const QFont &defaultValue)
{
    auto *item = new ItemFont(currentGroup(), key, reference, defaultValue);
    addItem(item);
    return item;
}

SettingsDialogBinder *GuiSettingsSchema::bindWidgets(QWidget *form)
{
    // The constructor does the binding, so updateWidgets() already has widgets to fill. It blocks
    // their signals, so this first fill raises no widgetModified().
    auto *binder = new SettingsDialogBinder(form, this);
    binder->updateWidgets();
    return binder;
}
