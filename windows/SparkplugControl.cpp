#include "windows/SparkplugControl.h"

#include "core/Engine.h"
#include "model/Module1.h"
#include "plant/Sparkplug.h"
#include "windows/PublishingControl.h"

namespace {

const QString kNotStored = QStringLiteral("The Sparkplug setup could not be stored: it is used "
                                          "until the program ends.");

// The setup the node runs by: on only while publishing is.
SparkplugSetup running(SparkplugSetup setup, const PublishingSetup &broker)
{
    setup.broker = broker;
    setup.enabled = setup.enabled && broker.enabled;
    return setup;
}

} // namespace

SparkplugControl::SparkplugControl(Engine &engine, const Services &services,
                                   PublishingControl &publishing, QObject *parent)
    : QObject(parent), m_engine(engine), m_services(services), m_publishing(publishing)
{
}

SparkplugControl::~SparkplugControl() = default;

QString SparkplugControl::problemOf(SparkplugSetup setup, const PublishingSetup &broker)
{
    return running(std::move(setup), broker).problem();
}

void SparkplugControl::startUp()
{
    m_setup = readSparkplugSetup(*m_services.store);
    applyToNode();
}

void SparkplugControl::applyToNode()
{
    const SparkplugSetup setup = running(m_setup, m_publishing.setup());
    m_setup.broker = setup.broker;
    if (!m_sparkplug && (!setup.enabled || !setup.problem().isEmpty()))
        return;
    if (!m_sparkplug) {
        m_sparkplug = std::make_unique<Sparkplug>(m_engine, m_services.journalFolder);
        // Where the publisher's and the historian's troubles go.
        connect(m_sparkplug.get(), &Sparkplug::trouble, this, [this](const QString &what) {
            emit m_engine.sinkTrouble(QStringLiteral("sparkplug"), what);
        });
        channelsChanged();
    }
    m_sparkplug->apply(setup);
}

SparkplugControl::Outcome SparkplugControl::apply(const SparkplugSetup &setup)
{
    if (const QString problem = problemOf(setup, m_publishing.setup()); !problem.isEmpty())
        return {false, problem};
    m_setup = setup;
    applyToNode();
    if (!writeSparkplugSetup(*m_services.store, m_setup))
        return {true, kNotStored};
    return {true, {}};
}

void SparkplugControl::channelsChanged()
{
    if (!m_sparkplug)
        return;
    const Module1 &model = m_engine.model();
    for (int c = 0; c < kChannelCount; ++c) {
        if (const channel *ch = model.channels[std::size_t(c)].get())
            m_sparkplug->setScale(c, {ch->getMinRange(), ch->getMaxRange()});
    }
}
