#pragma once

#include "configstore.h"
#include "strova_storewidgets_export.h"

#include <QObject>
#include <QVariantList>

class QWidget;

/** The interface identifier of agent settings plug-ins. */
#define StrovaAgentConfigurationFactory_iid "org.freedesktop.Strova.AgentConfig"

namespace Strova
{

class AgentConfigurationBase;

/**
 * The root object of an agent settings plug-in. The plug-in declares
 * Q_PLUGIN_METADATA(IID "org.freedesktop.Strova.AgentConfig" FILE ...) with
 * the metadata keys "X-Strova-AgentConfig-Type" (the agent type),
 * "X-Strova-Library" and "X-Strova-PluginType" ("AgentConfig").
 */
class STROVA_STOREWIDGETS_EXPORT AgentConfigurationFactoryBase : public QObject
{
    Q_OBJECT
public:
    explicit AgentConfigurationFactoryBase(QObject *parent = nullptr);
    ~AgentConfigurationFactoryBase() override;

    /** A new page for the configuration, built into parentWidget; the caller owns it. */
    virtual AgentConfigurationBase *createConfig(const ConfigStore::Ptr &config, QWidget *parentWidget,
                                                 const QVariantList &args) const = 0;
};

} // namespace Strova
