#include "model/Settings.h"

#include "model/NumberFormat.h"
#include "model/SettingsStore.h"

#include <stdexcept>

namespace {

std::size_t checkedIndex(qint16 ch)
{
    if (ch < 0 || ch > 4)
        throw std::out_of_range("Subscript out of range");
    return std::size_t(ch);
}

const QString kIntervalKey = QStringLiteral("Interval");
constexpr qint16 kDefaultInterval = 1000;
const QString kStampsKey = QStringLiteral("TimeStamps");
const QString kHeaderKey = QStringLiteral("HeaderRow");
const QString kIsoStamps = QStringLiteral("ISO8601");

} // namespace

void Settings::activateChannel(qint16 ch)
{
    m_channelStatus[checkedIndex(ch)] = true;
}

void Settings::deActivateChannel(qint16 ch)
{
    m_channelStatus[checkedIndex(ch)] = false;
}

bool Settings::getChannelStatus(qint16 ch) const
{
    return m_channelStatus[checkedIndex(ch)];
}

qint16 readStoredInterval(const SettingsStore &store, const QLocale &locale)
{
    const QString text = store.getSetting(kIntervalKey, QString::number(kDefaultInterval));
    const auto number = parseLocaleNumber(text, locale);
    const auto interval = number ? toInt16Even(*number) : std::nullopt;
    if (!interval || *interval < 0)
        return kDefaultInterval;
    return *interval;
}

bool writeStoredInterval(SettingsStore &store, qint16 milliseconds)
{
    return store.saveSetting(kIntervalKey, QString::number(milliseconds));
}

CsvForm readStoredCsvForm(const SettingsStore &store)
{
    CsvForm form;
    const QString stamps = store.getSetting(kStampsKey, QString()).trimmed();
    if (stamps.compare(kIsoStamps, Qt::CaseInsensitive) == 0)
        form.stamps = StampForm::Iso;
    const QString header = store.getSetting(kHeaderKey, QString()).trimmed();
    form.header = header.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    return form;
}

bool writeStoredCsvForm(SettingsStore &store, const CsvForm &form)
{
    return store.saveSettings(
        QStringLiteral("Settings"),
        {{kStampsKey, form.stamps == StampForm::Iso ? kIsoStamps : QStringLiteral("Desktop")},
         {kHeaderKey, form.header ? QStringLiteral("True") : QStringLiteral("False")}});
}
