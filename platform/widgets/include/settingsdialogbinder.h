#pragma once

#include "strova_widgets_export.h"

#include <QList>
#include <QObject>

class QWidget;
class SettingsSchema;

/**
 * Ties the widgets of a form to the items of a SettingsSchema.
 *
 * A widget whose object name is "setting_" followed by a key edits the item
 * of that name: line edits (text), spin boxes (value), check boxes and other
 * checkable buttons (checked), combo boxes (index for numbers, text for
 * strings) and UrlPicker (the URL; for a string item a local path as a
 * path). updateWidgets() copies the settings into the widgets and disables
 * those whose key is locked; updateSettings() copies the widgets into the
 * settings and saves them. A "setting_" widget without a matching item is
 * left alone, with a warning.
 */
class STROVA_WIDGETS_EXPORT SettingsDialogBinder : public QObject
{
    Q_OBJECT
public:
    /** Binds the "setting_" widgets of @p form (itself and its descendants); a child of @p form. */
    SettingsDialogBinder(QWidget *form, SettingsSchema *schema);
    ~SettingsDialogBinder() override;

    SettingsSchema *schema() const;
    /** Binds the "setting_" widgets of another page. Returns whether it bound any. */
    bool addWidget(QWidget *page);
    QList<QWidget *> boundWidgets() const;
    /** The widget bound to @p key, or null. */
    QWidget *widget(const QString &key) const;

    /** Whether a widget shows something else than its setting holds. */
    bool hasChanged() const;
    /** Whether every widget shows its setting's default. */
    bool isDefault() const;

public Q_SLOTS:
    /** Settings to widgets. */
    void updateWidgets();
    /** Defaults to widgets (nothing is written). */
    void updateWidgetsDefault();
    /** Widgets to settings, then SettingsSchema::save(). */
    void updateSettings();

Q_SIGNALS:
    /** The user changed a bound widget. */
    void widgetModified();
    /** updateSettings() changed and saved settings. */
    void settingsChanged();

private:
    class Private;
    Private *const d;
};
