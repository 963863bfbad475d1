/*
 * Turns an agent type into a settings page by scanning plug-in folders, loading the matching
 * library and calling its factory with the opened configuration. The search stops at the first
 * match, so folder order decides which of two plug-ins for the same type is used. Failures return
 * null and put a translated message into errorText when the caller passed one. The host itself
 * calls neither load() nor save() on the page.
 */
#include "agentconfigurationhost.h"

#include "agentbase.h"
#include "agentconfigurationbase.h"
#include "agentconfigurationfactorybase.h"
#include "i18n.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>

#include <memory>

namespace Strova
{

namespace
{
const char domain[] = "strova_storewidgets";
}

class AgentConfigurationHostPrivate
{
public:
    std::unique_ptr<QPluginLoader> loader;
};

AgentConfigurationHost::AgentConfigurationHost(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<AgentConfigurationHostPrivate>())
{
}

AgentConfigurationHost::~AgentConfigurationHost() = default;

QStringList AgentConfigurationHost::pluginFolders()
{
    // Empty parts are dropped because an empty folder name would make QDir search the current
    // directory: "/a::/b" gives two folders, an unset variable none.
    QStringList folders = qEnvironmentVariable("STROVA_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QStringList libraryPaths = QCoreApplication::libraryPaths();
    for (const QString &path : libraryPaths) {
        folders.append(path + QStringLiteral("/strova/agentconfig"));
    }
    folders.append(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/plugins/strova/agentconfig"));
    return folders;
}

QString AgentConfigurationHost::findPlugin(const QString &agentType, QString *errorText)
{
    const QStringList folders = pluginFolders();
    for (const QString &folder : folders) {
        const QDir dir(folder);
        const QStringList files = dir.entryList(QDir::Files);
        for (const QString &file : files) {
            const QString path = dir.absoluteFilePath(file);
            // Judges by the file name suffix alone; whether the file is one of our plug-ins is
            // decided by its metadata below.
            if (!QLibrary::isLibrary(path)) {
                continue;
            }
            QPluginLoader loader(path);
            const QJsonObject meta = loader.metaData();
            // A library without Qt plug-in metadata gives an empty object, so it fails this
            // comparison and is skipped.
            if (meta.value(QLatin1String("IID")).toString() != QLatin1String(StrovaAgentConfigurationFactory_iid)) {
                continue;
            }
            const QJsonObject data = meta.value(QLatin1String("MetaData")).toObject();
            if (data.value(QLatin1String("X-Strova-AgentConfig-Type")).toString() == agentType) {
                return path;
            }
        }
    }
    if (errorText) {
        *errorText = i18nd(domain, "No settings plug-in for the agent type \"%1\" was found in %2.", agentType,
                           folders.join(QLatin1String(", ")));
    }
    return QString();
}

AgentConfigurationBase *AgentConfigurationHost::createPage(const QString &identifier, const QString &agentType, QWidget *parentWidget,
                                                           QString *errorText)
{
    const QString path = findPlugin(agentType, errorText);
    if (path.isEmpty()) {
        return nullptr;
    }
    // Replaces the loader of an earlier page. Destroying a QPluginLoader does not unload its
    // library, so pages created before keep their code.
    d->loader = std::make_unique<QPluginLoader>(path);
    QObject *root = d->loader->instance();
    auto *factory = qobject_cast<AgentConfigurationFactoryBase *>(root);
    // Reached both when loading failed (root is null) and when the root object has another type;
    // root tells which message applies.
    if (!factory) {
        if (errorText) {
            *errorText = root ? i18nd(domain, "The plug-in %1 does not create agent settings pages.", path)
                              : i18nd(domain, "Cannot load the plug-in %1: %2", path, d->loader->errorString());
        }
        return nullptr;
    }
    const ConfigStore::Ptr config = ConfigStore::open(AgentBase::configFileName(identifier));
    // The identifier goes in as the first argument, where the AgentConfigurationBase constructor
    // reads it.
    AgentConfigurationBase *page = factory->createConfig(config, parentWidget, {identifier});
    if (!page && errorText) {
        *errorText = i18nd(domain, "The plug-in %1 created no page.", path);
    }
    return page;
}

} // namespace Strova
