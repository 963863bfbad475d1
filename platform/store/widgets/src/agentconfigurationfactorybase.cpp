/*
 * Gives the factory interface its constructor and destructor; pages come from createConfig() in
 * plug-ins.
 */
#include "agentconfigurationfactorybase.h"

namespace Strova
{

AgentConfigurationFactoryBase::AgentConfigurationFactoryBase(QObject *parent)
    : QObject(parent)
{
}

AgentConfigurationFactoryBase::~AgentConfigurationFactoryBase() = default;

} // namespace Strova
