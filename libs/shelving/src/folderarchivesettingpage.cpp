/*
 * Builds the page's widgets and carries their values to and from one configuration group per
 * account. A settings record sits between the widgets and the group: loading fills the record
 * first and then the widgets, storing copies the widgets into the record and writes that out. The
 * record lives as long as the page, so values that have no widget pass from a load to the next
 * store. Storing ends with a sync to disk and then a D-Bus message to the mail client, in that
 * order.
 */
#include "folderarchivesettingpage.h"

#include "archiveaccountsettings.h"
#include "folderarchivecombobox.h"
#include "shelvinglogging.h"

#include "collection.h"
#include "collectionrequester.h"
#include "configsection.h"
#include "configstore.h"
#include "i18n.h"
#include "mimeformmessage.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFormLayout>

namespace {

const QString ConfigName = QStringLiteral("foldermailarchiverc");
const QString GroupPrefix = QStringLiteral("FolderArchiveAccount ");

const QString MailClientService = QStringLiteral("org.vesk.mervo");
const QString MailClientPath = QStringLiteral("/Mervo");
const QString MailClientInterface = QStringLiteral("org.vesk.mervo.mervo");
const QString ReloadMethod = QStringLiteral("reloadFolderArchiveConfig");

// Loading and storing each open the configuration through this function, so both use the same file
// name, mode and location.
ConfigStore::Ptr openConfig()
{
    return ConfigStore::open(ConfigName, ConfigStore::FullConfig, QStandardPaths::GenericConfigLocation);
}

/** Asks a running mail client to re-read its archive settings; sends nothing when none runs. */
void requestMailClientReload()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A connection that is not established has no bus interface to query, so both cases end in the
    // null check below.
    QDBusConnectionInterface *busInterface = bus.isConnected() ? bus.interface() : nullptr;
    if (!busInterface) {
        qCDebug(SHELVING_LOG) << "No session bus, the mail client is not asked to reload the archive settings";
        return;
    }
    // Asking first keeps an absent client, which is normal and passes silently, apart from a
    // failed query, which is logged. It also avoids sending to a name that the bus might start a
    // service for.
    const QDBusReply<bool> registered = busInterface->isServiceRegistered(MailClientService);
    if (!registered.isValid()) {
        qCDebug(SHELVING_LOG) << "Could not ask the bus for" << MailClientService << ":" << registered.error().message();
        return;
    }
    if (!registered.value()) {
        return;
    }
    // The reply is of no interest; the call must not wait for a busy client.
    const QDBusMessage reload = QDBusMessage::createMethodCall(MailClientService, MailClientPath, MailClientInterface, ReloadMethod);
    // A true result means only that the message was queued; an error raised in the client does not
    // show up here.
    if (!bus.send(reload)) {
        qCWarning(SHELVING_LOG) << "Could not send" << ReloadMethod << "to" << MailClientService << ":" << bus.lastError().message();
    }
}

} // namespace

// Holds the page's state. The widget pointers do not own anything: the page is the Qt parent of
// the widgets and deletes them.
class FolderArchiveSettingPagePrivate
{
public:
    // Derives the state of both choosers from the check box alone, so it can be called at any time
    // and repeated without effect.
    void updateEnabledWidgets()
    {
        const bool on = enabled->isChecked();
        folderRequester->setEnabled(on);
        archiveNamed->setEnabled(on);
    }

    // The prefix ends in a space, so the instance "strova_graph_resource_0" gives
    // "FolderArchiveAccount strova_graph_resource_0".
    QString groupName() const { return GroupPrefix + instanceName; }

    QString instanceName;
    QCheckBox *enabled = nullptr;
    Strova::CollectionRequester *folderRequester = nullptr;
    FolderArchiveComboBox *archiveNamed = nullptr;
    // Keeps what the page does not show, such as keepExistingStructure and useDateFromMessage.
    // Storing writes these back as last loaded; without a prior load they are written as false.
    ArchiveAccountSettings info;
};

FolderArchiveSettingPage::FolderArchiveSettingPage(const QString &instanceName, QWidget *parent)
    : QWidget(parent)
    , d(std::make_unique<FolderArchiveSettingPagePrivate>())
{
    d->instanceName = instanceName;

    auto *layout = new QFormLayout(this);

    d->enabled = new QCheckBox(i18ndc("shelving", "@option:check", "Enable"), this);
    d->enabled->setObjectName(QStringLiteral("enabled"));
    layout->addRow(QString(), d->enabled);

    d->folderRequester = new Strova::CollectionRequester(this);
    d->folderRequester->setObjectName(QStringLiteral("folderRequester"));
    // Limits the chooser to folders by the mail message type.
    d->folderRequester->setMimeTypeFilter({Mimeform::Message::mimeType()});
    layout->addRow(i18ndc("shelving", "@label:chooser for the folder that messages will be archived under", "Archive into:"),
                   d->folderRequester);

    d->archiveNamed = new FolderArchiveComboBox(this);
    d->archiveNamed->setObjectName(QStringLiteral("archiveNamed"));
    layout->addRow(i18ndc("shelving", "@label:listbox", "Archive folder name:"), d->archiveNamed);

    connect(d->enabled, &QCheckBox::toggled, this, [this] {
        d->updateEnabledWidgets();
    });
    // The new check box is unchecked and has not emitted toggled, so this call gives the choosers
    // their initial disabled state.
    d->updateEnabledWidgets();
}

// Defaulted here, where the private class is complete, because unique_ptr needs the full type to
// delete it.
FolderArchiveSettingPage::~FolderArchiveSettingPage() = default;

QString FolderArchiveSettingPage::instanceName() const
{
    return d->instanceName;
}

void FolderArchiveSettingPage::loadSettings()
{
    const ConfigStore::Ptr config = openConfig();
    if (config->hasGroup(d->groupName())) {
        d->info.readConfig(config->group(d->groupName()));
        d->enabled->setChecked(d->info.isEnabled());
        d->folderRequester->setCollection(Strova::Collection(d->info.topLevelCollectionId()));
        d->archiveNamed->setType(d->info.archiveType());
    } else {
        // A fresh record drops the values of an earlier load, so the next store cannot write old
        // flags into a group that did not exist.
        d->info = ArchiveAccountSettings();
        d->enabled->setChecked(false);
    }
    // toggled fires only when the check state changes; this call covers a load that leaves it as
    // it was.
    d->updateEnabledWidgets();
}

void FolderArchiveSettingPage::writeSettings()
{
    ConfigStore::Ptr config = openConfig();
    ConfigSection group = config->group(d->groupName());

    d->info.setInstanceName(d->instanceName);
    const Strova::Collection folder = d->folderRequester->collection();
    // With the box checked but no valid folder, enabled is stored as false, and the -1 makes
    // writeConfig() delete the folder key.
    if (folder.isValid()) {
        d->info.setEnabled(d->enabled->isChecked());
        d->info.setTopLevelCollectionId(folder.id());
    } else {
        // Archiving without a folder is never stored as on.
        d->info.setEnabled(false);
        d->info.setTopLevelCollectionId(-1);
    }
    // The scheme is stored even when archiving is off, so the choice is still there when it is
    // turned on again.
    d->info.setArchiveType(d->archiveNamed->type());
    d->info.writeConfig(group);

    // The file is on disk before the mail client is told to re-read it.
    if (!config->sync()) {
        qCWarning(SHELVING_LOG) << "Could not write the archive settings of" << d->instanceName << "to"
                                << config->filePath() << ":" << config->lastErrorText();
    }
    requestMailClientReload();
}
