#pragma once

#include "shelving_export.h"

#include <QString>
#include <QWidget>

#include <memory>

class FolderArchiveSettingPagePrivate;

/**
 * The folder archive settings of one mail account, as a page for a settings
 * dialog.
 *
 * The page shows whether archiving is on, the folder that messages are
 * archived under and how the archive folders are named. It keeps the
 * account's group "FolderArchiveAccount <instance name>" in the user's
 * "foldermailarchiverc". It neither loads nor stores by itself: the
 * embedding dialog calls loadSettings() to fill it and writeSettings() to
 * store it. After storing, a running mail client is asked over the session
 * bus to reload its archive settings.
 */
class SHELVING_EXPORT FolderArchiveSettingPage : public QWidget
{
    Q_OBJECT
public:
    /** @p instanceName is the mail account's agent instance, e.g. "strova_graph_resource_0". */
    explicit FolderArchiveSettingPage(const QString &instanceName, QWidget *parent = nullptr);
    ~FolderArchiveSettingPage() override;

    [[nodiscard]] QString instanceName() const;

    /**
     * Fills the page from the account's group. Without a group the page shows
     * archiving off; the folder and the naming scheme can only be edited while
     * archiving is on.
     */
    void loadSettings();

    /**
     * Stores the page in the account's group and asks a running mail client
     * to reload. Archiving without a chosen folder is stored as off.
     */
    void writeSettings();

private:
    std::unique_ptr<FolderArchiveSettingPagePrivate> const d;
};
