#include "core/PublishingSetup.h"

#include "model/NumberFormat.h"
#include "model/SettingsStore.h"

namespace {

const QString kSection = QStringLiteral("Publishing");

bool readTruth(const QString &text, bool fallback)
{
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    return fallback;
}

} // namespace

bool isStationName(const QString &name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (QChar c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u'.';
        if (!plain)
            return false;
    }
    return true;
}

bool isBatchWindow(int ms)
{
    return ms == 0 || (ms >= PublishingSetup::kMinBatchMs && ms <= PublishingSetup::kMaxBatchMs);
}

QString PublishingSetup::problem() const
{
    if (!enabled)
        return {};
    if (host.trimmed().isEmpty())
        return QStringLiteral("The broker's host is missing.");
    if (port < 1 || port > 65535)
        return QStringLiteral("The broker's port must be a number from 1 to 65535.");
    if (!isStationName(station))
        return QStringLiteral("The station name must be 1 to 64 letters, digits, '-', '_' or "
                              "'.'.");
    if (tls && caFile.isEmpty())
        return QStringLiteral("With TLS, the file of the certificate authority is needed.");
    if (tls && certFile.isEmpty() != keyFile.isEmpty())
        return QStringLiteral("A client certificate needs its key, and a key its certificate.");
    if (!password.isEmpty() && user.isEmpty())
        return QStringLiteral("A password needs a user name.");
    if (haDiscovery && !isDiscoveryPrefix(haPrefix))
        return QStringLiteral("The Home Assistant prefix must be a topic path without '+', "
                              "'#' or empty levels.");
    if (keepAliveSeconds < kMinKeepAliveSeconds || keepAliveSeconds > kMaxKeepAliveSeconds)
        return QStringLiteral("The keep-alive must be %1 to %2 seconds.")
            .arg(kMinKeepAliveSeconds)
            .arg(kMaxKeepAliveSeconds);
    if (!isBatchWindow(batchMs))
        return QStringLiteral("The batch window must be 0 (off) or %1 to %2 ms.")
            .arg(kMinBatchMs)
            .arg(kMaxBatchMs);
    return {};
}

PublishingSetup readPublishingSetup(const SettingsStore &store)
{
    PublishingSetup setup;
    auto text = [&](const char *key) {
        return store.getSetting(kSection, QLatin1String(key), QString());
    };
    setup.enabled = readTruth(text("Enabled"), setup.enabled);
    setup.host = text("Host");
    bool ok = false;
    const int port = text("Port").toInt(&ok);
    if (ok && port >= 1 && port <= 65535)
        setup.port = port;
    setup.tls = readTruth(text("Tls"), setup.tls);
    setup.caFile = text("CaFile");
    setup.certFile = text("CertFile");
    setup.keyFile = text("KeyFile");
    setup.user = text("User");
    setup.station = text("Station");
    setup.haDiscovery = readTruth(text("HaDiscovery"), setup.haDiscovery);
    if (const QString prefix = text("HaPrefix"); isDiscoveryPrefix(prefix))
        setup.haPrefix = prefix;
    const int batchMs = text("BatchMs").toInt(&ok);
    if (ok && isBatchWindow(batchMs))
        setup.batchMs = batchMs;
    return setup;
}

bool writePublishingSetup(SettingsStore &store, const PublishingSetup &setup)
{
    QList<std::pair<QString, QString>> values = {
        {QStringLiteral("Enabled"), flagText(setup.enabled)},
        {QStringLiteral("Host"), setup.host},
        {QStringLiteral("Port"), QString::number(setup.port)},
        {QStringLiteral("Tls"), flagText(setup.tls)},
        {QStringLiteral("CaFile"), setup.caFile},
        {QStringLiteral("CertFile"), setup.certFile},
        {QStringLiteral("KeyFile"), setup.keyFile},
        {QStringLiteral("User"), setup.user},
        {QStringLiteral("Station"), setup.station},
        {QStringLiteral("HaDiscovery"), flagText(setup.haDiscovery)},
        {QStringLiteral("HaPrefix"), setup.haPrefix},
    };
    QStringList removed;
    if (setup.batchMs != 0)
        values.append({QStringLiteral("BatchMs"), QString::number(setup.batchMs)});
    else
        removed.append(QStringLiteral("BatchMs"));
    return store.saveSettings(kSection, values, removed);
}
