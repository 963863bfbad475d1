// The settings page of the fake agent: one line edit for "Greeting". Saving
// also records "SavedBy", so a test sees that the page's save() ran.

#include "agentconfigurationbase.h"
#include "agentconfigurationfactorybase.h"
#include "configsection.h"

#include <QLayout>
#include <QLineEdit>
#include <QWidget>

using namespace Strova;

// Puts one line edit into the layout of a host widget and ties it to the Greeting entry of the
// General section: load() fills the edit and save() writes it back with a mark. The factory below
// creates the page on the config and widget it is handed.
class FakeAgentConfig : public AgentConfigurationBase
{
    Q_OBJECT
public:
    FakeAgentConfig(const ConfigStore::Ptr &config, QWidget *parentWidget, const QVariantList &args)
        : AgentConfigurationBase(config, parentWidget, args)
        , m_greeting(new QLineEdit(parentWidget))
    {
        m_greeting->setObjectName(QStringLiteral("setting_Greeting"));
        // The parent widget must already have a layout here, since layout() returns null without
        // one.
        parentWidget->layout()->addWidget(m_greeting);
    }

    void load() override
    {
        AgentConfigurationBase::load();
        m_greeting->setText(config()->group(QStringLiteral("General")).readEntry(QStringLiteral("Greeting")));
    }

    bool save() const override
    {
        ConfigSection general = config()->group(QStringLiteral("General"));
        // The suffix shows in the stored value that it went through the edit: "hi" is saved as "hi
        // (page)". A further load and save would append it again.
        general.writeEntry(QStringLiteral("Greeting"), m_greeting->text() + QStringLiteral(" (page)"));
        general.writeEntry(QStringLiteral("SavedBy"), QStringLiteral("fakeagentconfig"));
        return AgentConfigurationBase::save();
    }

private:
    QLineEdit *m_greeting;
};

class FakeAgentConfigFactory : public AgentConfigurationFactoryBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID StrovaAgentConfigurationFactory_iid FILE "fakeagentconfig.json")
public:
    AgentConfigurationBase *createConfig(const ConfigStore::Ptr &config, QWidget *parentWidget, const QVariantList &args) const override
    {
        return new FakeAgentConfig(config, parentWidget, args);
    }
};

#include "fakeagentconfig.moc"
