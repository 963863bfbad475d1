#pragma once

#include "settingsschema.h"
#include "strova_widgets_export.h"

#include <QColor>
#include <QFont>

class QWidget;
class SettingsDialogBinder;

/**
 * SettingsSchema with widget binding and items for colours and fonts.
 *
 * bindWidgets() ties the widgets of a form whose object names are
 * "setting_" followed by a key to these settings (see SettingsDialogBinder).
 */
class STROVA_WIDGETS_EXPORT GuiSettingsSchema : public SettingsSchema
{
    Q_OBJECT
public:
    /** A colour, stored as "#rrggbb" or "#aarrggbb". */
    class STROVA_WIDGETS_EXPORT ItemColor : public Item
    {
    public:
        ItemColor(const QString &group, const QString &key, QColor &reference, const QColor &defaultValue);
        void readConfig(const ConfigFile *config) override;
        void writeConfig(const ConfigFile *config) override;
        void setDefault() override;
        QVariant property() const override;
        void setProperty(const QVariant &value) override;
        QVariant defaultValue() const override;
        int typeId() const override;
        bool isSaveNeeded() const override;

    private:
        QColor &m_reference;
        QColor m_default;
        QColor m_loaded;
    };

    /** A font, stored in QFont::toString() form. */
    class STROVA_WIDGETS_EXPORT ItemFont : public Item
    {
    public:
        ItemFont(const QString &group, const QString &key, QFont &reference, const QFont &defaultValue);
        void readConfig(const ConfigFile *config) override;
        void writeConfig(const ConfigFile *config) override;
        void setDefault() override;
        QVariant property() const override;
        void setProperty(const QVariant &value) override;
        QVariant defaultValue() const override;
        int typeId() const override;
        bool isSaveNeeded() const override;

    private:
        QFont &m_reference;
        QFont m_default;
        QFont m_loaded;
    };

    explicit GuiSettingsSchema(const QString &configName = QString(), QObject *parent = nullptr);
    explicit GuiSettingsSchema(const ConfigStore::Ptr &config, QObject *parent = nullptr);
    ~GuiSettingsSchema() override;

    ItemColor *addItemColor(const QString &key, QColor &reference, const QColor &defaultValue = QColor());
    ItemFont *addItemFont(const QString &key, QFont &reference, const QFont &defaultValue = QFont());

    /**
     * Binds the "setting_" widgets of @p form to these settings and fills them.
     * The binder is a child of @p form.
     */
    SettingsDialogBinder *bindWidgets(QWidget *form);
};
