#pragma once

#include "strova_storewidgets_export.h"

#include <QObject>
#include <QString>

#include <memory>

class QWidget;

namespace Strova
{

class AgentConfigurationBase;
class AgentConfigurationHostPrivate;

/**
 * Finds the settings plug-in of an agent type by its metadata and creates
 * the page for one instance.
 *
 * Plug-ins are looked up in the folders of STROVA_PLUGIN_PATH (separated by
 * ':'), then in "strova/agentconfig" below each Qt library path and below
 * "<program folder>/../lib/plugins". Only the metadata is read while
 * searching; the matching library alone is loaded.
 */
class STROVA_STOREWIDGETS_EXPORT AgentConfigurationHost : public QObject
{
    Q_OBJECT
public:
    explicit AgentConfigurationHost(QObject *parent = nullptr);
    ~AgentConfigurationHost() override;

    static QStringList pluginFolders();
    /** The plug-in file for the agent type, or empty with errorText. */
    static QString findPlugin(const QString &agentType, QString *errorText = nullptr);

    /** Loads the plug-in and creates the page for the instance inside parentWidget; null with errorText on failure. */
    AgentConfigurationBase *createPage(const QString &identifier, const QString &agentType, QWidget *parentWidget,
                                       QString *errorText = nullptr);

private:
    std::unique_ptr<AgentConfigurationHostPrivate> d;
};

} // namespace Strova
