#include "plant/SparkplugSetup.h"

#include "model/NumberFormat.h"
#include "model/SettingsStore.h"

namespace {

const QString kSection = QStringLiteral("Publishing");
const QString kEnabled = QStringLiteral("Sparkplug");
const QString kGroup = QStringLiteral("SparkplugGroup");
const QString kHost = QStringLiteral("SparkplugHost");

} // namespace

QString SparkplugSetup::problem() const
{
    if (!enabled)
        return {};
    // A topic level each: the same characters a station name may have.
    if (!isStationName(group))
        return QStringLiteral("The Sparkplug group id must be 1 to 64 letters, digits, '-', "
                              "'_' or '.'.");
    if (!hostId.isEmpty() && !isStationName(hostId))
        return QStringLiteral("The Sparkplug primary host id must be 1 to 64 letters, digits, "
                              "'-', '_' or '.'.");
    PublishingSetup b = broker;
    b.enabled = true;
    return b.problem();
}

SparkplugSetup readSparkplugSetup(const SettingsStore &store)
{
    SparkplugSetup setup;
    setup.enabled = store.getSetting(kSection, kEnabled, QString())
                        .compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    setup.group = store.getSetting(kSection, kGroup, QString());
    setup.hostId = store.getSetting(kSection, kHost, QString());
    return setup;
}

bool writeSparkplugSetup(SettingsStore &store, const SparkplugSetup &setup)
{
    return store.saveSettings(
        kSection,
        {{kEnabled, flagText(setup.enabled)}, {kGroup, setup.group}, {kHost, setup.hostId}});
}
