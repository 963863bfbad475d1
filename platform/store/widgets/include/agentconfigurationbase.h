#pragma once

#include "configstore.h"
#include "strova_storewidgets_export.h"

#include <QObject>
#include <QVariantList>

#include <memory>

class QWidget;

namespace Strova
{

class AgentConfigurationBasePrivate;

/**
 * The settings page of one agent instance, created by a plug-in's
 * AgentConfigurationFactoryBase inside the configuration host. The page
 * builds its widgets into parentWidget() (which has a layout), fills them in
 * load() and writes them in save(); the base save() writes the instance
 * configuration to disk and tells the running agent to reload it.
 *
 * The first argument is the agent instance identifier.
 */
class STROVA_STOREWIDGETS_EXPORT AgentConfigurationBase : public QObject
{
    Q_OBJECT
public:
    AgentConfigurationBase(const ConfigStore::Ptr &config, QWidget *parentWidget, const QVariantList &args);
    ~AgentConfigurationBase() override;

    /** Re-reads the configuration from disk. */
    virtual void load();
    /** Writes the configuration and asks the agent to reload it; false when writing failed. */
    virtual bool save() const;

    ConfigStore::Ptr config() const;
    QWidget *parentWidget() const;
    QString identifier() const;

Q_SIGNALS:
    void enableOkButton(bool enabled);

private:
    std::unique_ptr<AgentConfigurationBasePrivate> d;
};

} // namespace Strova
