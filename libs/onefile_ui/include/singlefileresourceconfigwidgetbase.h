#pragma once

#include "onefile_ui_export.h"
#include "ui_singlefileresourceconfigwidget.h"

#include <QUrl>
#include <QWidget>

class AsyncJob;
class SettingsDialogBinder;

namespace NetFile
{
class StatJob;
}

namespace Strova
{

class SingleFileValidatingWidget;

/**
 * The common settings page of single-file resources: the file location,
 * display name, read-only mode, change monitoring and periodic updating.
 *
 * The form's fields are named "setting_<key>" for the keys "Path",
 * "DisplayName", "ReadOnly", "MonitorFile", "PeriodicUpdate" and
 * "UpdatePeriod", so that a SettingsDialogBinder set by the concrete page
 * (settingsBinder) loads and saves them. okEnabled() tells whether the
 * dialog may be accepted: a local file may always be used; a remote one only
 * once a network check found the file, or at least its folder. A remote file
 * is always read-only and never monitored.
 */
class ONEFILE_UI_EXPORT SingleFileResourceConfigWidgetBase : public QWidget
{
    Q_OBJECT
public:
    explicit SingleFileResourceConfigWidgetBase(QWidget *parent = nullptr);
    ~SingleFileResourceConfigWidgetBase() override;

    /** Loads the settings into the page. */
    virtual void load() = 0;
    /** Saves the page into the settings; false when that failed. */
    virtual bool save() const = 0;

    void setUrl(const QUrl &url);
    QUrl url() const;
    /** The file dialog's name filter, such as "*.ics|Calendars". */
    void setFilter(const QString &filter);
    /** Whether local files may be monitored; the check box follows at once. */
    void setMonitorEnabled(bool enable);
    /** Refuses remote URLs; the file dialog offers local files only. */
    void setLocalFileOnly(bool local);

    /** Adds an extra widget below the common fields; the last one added takes part in validate(). */
    void appendWidget(Strova::SingleFileValidatingWidget *widget);
    /** Adds a further tab and binds its "setting_" widgets through settingsBinder. */
    void addPage(const QString &title, QWidget *page);

public Q_SLOTS:
    /** Decides whether the dialog may be accepted, checking a remote URL first. */
    void validate();

Q_SIGNALS:
    void okEnabled(bool enabled);

protected Q_SLOTS:
    void slotStatJobResult(AsyncJob *job);

protected:
    Ui::SingleFileResourceConfigWidget form;
    SettingsDialogBinder *settingsBinder = nullptr;
    NetFile::StatJob *statJob = nullptr;
    Strova::SingleFileValidatingWidget *validatingWidget = nullptr;
    bool parentDirChecked = false;
    bool monitorEnabled = false;
    bool localFileOnly = false;

private:
    void startStat(const QUrl &url);
    void stopStat();
};

} // namespace Strova
