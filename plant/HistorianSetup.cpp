#include "plant/HistorianSetup.h"

#include "core/PublishingSetup.h"
#include "model/NumberFormat.h"
#include "model/SettingsStore.h"

#include <QUrlQuery>

namespace {

const QString kSection = QStringLiteral("Historian");

} // namespace

QString HistorianSetup::problem() const
{
    if (!enabled)
        return {};
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    if (url.trimmed().isEmpty())
        return QStringLiteral("The historian's URL is missing.");
    if (!u.isValid() || (u.scheme() != u"http" && u.scheme() != u"https") || u.host().isEmpty())
        return QStringLiteral("The historian's URL must be http://HOST:PORT or "
                              "https://HOST:PORT.");
    // A URL ends up in logs, process lists and the store: the credentials go in the token.
    if (!u.userInfo().isEmpty())
        return QStringLiteral("The historian's URL must not hold a user or password; give them "
                              "as the token (user:password for 1.x).");
    if (u.hasQuery() || u.hasFragment())
        return QStringLiteral("The historian's URL must not have a query or fragment.");
    if (version == Version::V1 && database.trimmed().isEmpty())
        return QStringLiteral("The historian's database is missing.");
    if (version == Version::V1 && !token.isEmpty() && !token.contains(u':'))
        return QStringLiteral("For 1.x the token is user:password.");
    if (version == Version::V2 && org.trimmed().isEmpty())
        return QStringLiteral("The historian's organisation is missing.");
    if (version == Version::V2 && bucket.trimmed().isEmpty())
        return QStringLiteral("The historian's bucket is missing.");
    if (version == Version::V2 && token.isEmpty())
        return QStringLiteral("InfluxDB 2.x needs a token.");
    if (measurement.trimmed().isEmpty())
        return QStringLiteral("The historian's measurement is missing.");
    if (!isStationName(station))
        return QStringLiteral("The station name must be 1 to 64 letters, digits, '-', '_' or "
                              "'.'.");
    return {};
}

QUrl HistorianSetup::writeUrl() const
{
    QUrl u(url.trimmed());
    QString path = u.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    QUrlQuery query;
    if (version == Version::V1) {
        u.setPath(path + QStringLiteral("/write"));
        query.addQueryItem(QStringLiteral("db"), database.trimmed());
        query.addQueryItem(QStringLiteral("precision"), QStringLiteral("u"));
    } else {
        u.setPath(path + QStringLiteral("/api/v2/write"));
        query.addQueryItem(QStringLiteral("org"), org.trimmed());
        query.addQueryItem(QStringLiteral("bucket"), bucket.trimmed());
        query.addQueryItem(QStringLiteral("precision"), QStringLiteral("us"));
    }
    // '&', '=', '+' and '#' in a name must not read as the query's own.
    QString encoded;
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!encoded.isEmpty())
            encoded += u'&';
        encoded += key + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    u.setQuery(encoded, QUrl::StrictMode);
    return u;
}

QByteArray HistorianSetup::authorization() const
{
    if (token.isEmpty())
        return {};
    if (version == Version::V2)
        return QByteArrayLiteral("Token ") + token.toUtf8();
    return QByteArrayLiteral("Basic ") + token.toUtf8().toBase64();
}

HistorianSetup readHistorianSetup(const SettingsStore &store)
{
    HistorianSetup setup;
    auto text = [&](const char *key) {
        return store.getSetting(kSection, QLatin1String(key), QString());
    };
    const QString enabled = text("Enabled");
    if (enabled.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        setup.enabled = true;
    setup.url = text("Url");
    if (text("Version").trimmed() == u"2")
        setup.version = HistorianSetup::Version::V2;
    setup.database = text("Database");
    setup.org = text("Org");
    setup.bucket = text("Bucket");
    if (const QString m = text("Measurement"); !m.trimmed().isEmpty())
        setup.measurement = m;
    setup.station = text("Station");
    return setup;
}

bool writeHistorianSetup(SettingsStore &store, const HistorianSetup &setup)
{
    const bool v2 = setup.version == HistorianSetup::Version::V2;
    return store.saveSettings(
        kSection, {
                      {QStringLiteral("Enabled"), flagText(setup.enabled)},
                      {QStringLiteral("Url"), setup.url},
                      {QStringLiteral("Version"), v2 ? QStringLiteral("2") : QStringLiteral("1")},
                      {QStringLiteral("Database"), setup.database},
                      {QStringLiteral("Org"), setup.org},
                      {QStringLiteral("Bucket"), setup.bucket},
                      {QStringLiteral("Measurement"), setup.measurement},
                      {QStringLiteral("Station"), setup.station},
                  });
}
