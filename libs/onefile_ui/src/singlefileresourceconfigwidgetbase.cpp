/*
 * Decides whether a dialog for one file may be accepted, and keeps the read-only, monitoring and
 * status widgets in step with the location typed in. Path edits, toggles of the monitoring box and
 * changed() from an extra widget all lead to validate(), which answers at once for an empty, local
 * or refused location. For a remote one it emits false and starts a network check, whose final
 * answer comes later from slotStatJobResult(). statJob and parentDirChecked carry the state
 * between the two, so stopStat() must run before a check of a new location starts.
 */
#include "singlefileresourceconfigwidgetbase.h"

#include "singlefilevalidatingwidget.h"

#include <i18n.h>
#include <netfile.h>
#include <settingsdialogbinder.h>

#include <QFontDatabase>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

namespace Strova
{

namespace
{
const char domain[] = "strova_singlefile_resource";
}

SingleFileResourceConfigWidgetBase::SingleFileResourceConfigWidgetBase(QWidget *parent)
    : QWidget(parent)
{
    auto *mainWidget = new QWidget(this);
    form.setupUi(mainWidget);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mainWidget);

    form.setting_Path->setMode(UrlPicker::File);
    form.setting_Path->setMimeTypeFilters({QStringLiteral("text/calendar")});
    form.setting_Path->setToolTip(i18ndc(domain, "@info:tooltip",
                                         "A file path or URL containing the calendar file. Once created, this location cannot be "
                                         "modified."));
    form.setting_Path->setWhatsThis(i18ndc(domain, "@info:whatsthis",
                                           "Enter the path or URL to a file containing a valid calendar file. <para><note> "
                                           "Unfortunately, this path cannot be changed once the resource is created. To change the "
                                           "location, delete this resource and then create a new one with the updated "
                                           "path.</note></para>"));

    form.statusLabel->hide();
    form.tabWidget->tabBar()->hide();

    connect(form.setting_Path, &UrlPicker::textChanged, this, &SingleFileResourceConfigWidgetBase::validate);
    connect(form.setting_MonitorFile, &QCheckBox::toggled, this, &SingleFileResourceConfigWidgetBase::validate);
    form.setting_Path->setFocus();
    // Queued, so that concrete constructors have finished and callers can connect to okEnabled()
    // before the first answer; one emitted from here would reach nobody.
    QTimer::singleShot(0, this, &SingleFileResourceConfigWidgetBase::validate);

    // Every property counts as set, so the labels keep this font instead of their parent's.
    QFont smallFont = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
    smallFont.setResolveMask(QFont::AllPropertiesResolved);
    for (QLabel *label : {form.pathDescription, form.readOnlyDescription, form.monitorDescription, form.periodicDescription}) {
        label->setFont(smallFont);
    }
}

SingleFileResourceConfigWidgetBase::~SingleFileResourceConfigWidgetBase() = default;

void SingleFileResourceConfigWidgetBase::setUrl(const QUrl &url)
{
    form.setting_Path->setUrl(url);
}

QUrl SingleFileResourceConfigWidgetBase::url() const
{
    return form.setting_Path->url();
}

void SingleFileResourceConfigWidgetBase::setFilter(const QString &filter)
{
    form.setting_Path->setNameFilter(filter);
}

void SingleFileResourceConfigWidgetBase::setMonitorEnabled(bool enable)
{
    monitorEnabled = enable;
    form.setting_MonitorFile->setEnabled(monitorEnabled);
}

void SingleFileResourceConfigWidgetBase::setLocalFileOnly(bool local)
{
    localFileOnly = local;
    form.setting_Path->setMode(localFileOnly ? UrlPicker::File | UrlPicker::LocalOnly : UrlPicker::File);
}

void SingleFileResourceConfigWidgetBase::appendWidget(SingleFileValidatingWidget *widget)
{
    // The form's tab becomes the owner. An earlier widget stays in the layout and its changed()
    // still triggers validate(), but isValid() is then asked of the newest one alone.
    widget->setParent(form.tab);
    form.tabLayout->addWidget(widget);
    connect(widget, &SingleFileValidatingWidget::changed, this, &SingleFileResourceConfigWidgetBase::validate);
    validatingWidget = widget;
}

void SingleFileResourceConfigWidgetBase::addPage(const QString &title, QWidget *page)
{
    form.tabWidget->tabBar()->show();
    form.tabWidget->addTab(page, title);
    // Without a binder the tab is only shown. With one, the new widgets must be registered before
    // updateWidgets() can fill them.
    if (settingsBinder) {
        settingsBinder->addWidget(page);
        settingsBinder->updateWidgets();
    }
}

// The order of the tests matters: an invalid extra widget refuses even a local file, and a network
// check starts only when nothing before it has decided.
void SingleFileResourceConfigWidgetBase::validate()
{
    // A check still running belongs to an earlier text: its answer must not
    // decide about this one.
    if (validatingWidget && !validatingWidget->isValid()) {
        stopStat();
        Q_EMIT okEnabled(false);
        return;
    }

    const QUrl currentUrl = form.setting_Path->url();
    if (form.setting_Path->text().trimmed().isEmpty() || currentUrl.isEmpty()) {
        stopStat();
        form.setting_MonitorFile->setEnabled(true);
        form.setting_MonitorFile->setChecked(false);
        form.setting_ReadOnly->setEnabled(true);
        form.setting_ReadOnly->setChecked(false);
        Q_EMIT okEnabled(false);
        return;
    }

    if (currentUrl.isLocalFile()) {
        stopStat();
        // The remote branch disables the box; a later local path enables it again if monitoring is
        // offered, and otherwise leaves it as it is.
        if (monitorEnabled) {
            form.setting_MonitorFile->setEnabled(true);
        }
        form.setting_ReadOnly->setEnabled(true);
        form.setting_ReadOnly->setChecked(false);
        form.statusLabel->hide();
        Q_EMIT okEnabled(true);
        return;
    }

    if (localFileOnly) {
        stopStat();
        Q_EMIT okEnabled(false);
        return;
    }

    // Clearing a ticked box emits toggled(), which runs validate() again inside this call. That
    // inner run starts a check of its own, so stopStat() has to come after these lines to drop it.
    form.setting_MonitorFile->setChecked(false);
    form.setting_MonitorFile->setEnabled(false);
    form.setting_ReadOnly->setChecked(true);
    form.setting_ReadOnly->setEnabled(false);
    form.statusLabel->setText(i18ndc(domain, "@info:status", "Checking file information…"));
    form.statusLabel->show();
    stopStat();
    startStat(currentUrl);
    Q_EMIT okEnabled(false);
}

void SingleFileResourceConfigWidgetBase::slotStatJobResult(AsyncJob *job)
{
    if (job != statJob) {
        return; // an earlier check
    }
    // The first job has finished, so it is replaced without stopStat(). For a missing
    // "/gone/new.ics" the folder "/gone/" is checked next; if that is missing too, the flag is
    // already set and the answer is false, without climbing further up.
    if (job->error() == NetFile::DoesNotExist && !parentDirChecked) {
        // A file that is still to be created is fine when its folder exists.
        startStat(NetFile::parentUrl(form.setting_Path->url()));
        parentDirChecked = true;
        return;
    }
    form.statusLabel->hide();
    Q_EMIT okEnabled(job->error() == 0);
    parentDirChecked = false;
    statJob = nullptr;
}

// Overwrites statJob without killing it, so the caller must have stopped or finished the previous
// check.
void SingleFileResourceConfigWidgetBase::startStat(const QUrl &url)
{
    statJob = NetFile::stat(url, NetFile::SourceSide, NetFile::HideProgressInfo);
    connect(statJob, &AsyncJob::result, this, &SingleFileResourceConfigWidgetBase::slotStatJobResult);
}

void SingleFileResourceConfigWidgetBase::stopStat()
{
    if (statJob) {
        statJob->kill(AsyncJob::Quietly);
        // Needed besides the kill: slotStatJobResult() ignores a job that is not the current one.
        statJob = nullptr;
    }
    // A new check starts with the file itself, not its folder.
    parentDirChecked = false;
}

} // namespace Strova
