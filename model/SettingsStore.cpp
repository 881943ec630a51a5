#include "model/SettingsStore.h"

#include <QSettings>
#include <QStringList>

namespace {
const QString kApplication = QStringLiteral("Quorvane");
const QString kSection = QStringLiteral("Settings");
} // namespace

SettingsStore::SettingsStore()
    : m_open([] {
          return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             kApplication, kApplication);
      })
{
    m_settings = m_open();
}

SettingsStore::SettingsStore(const QString &iniFile)
    : m_open([iniFile] { return std::make_unique<QSettings>(iniFile, QSettings::IniFormat); })
{
    m_settings = m_open();
}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::getSetting(const QString &key, const QString &defaultValue) const
{
    return getSetting(kSection, key, defaultValue);
}

QString SettingsStore::getSetting(const QString &section, const QString &key,
                                  const QString &defaultValue) const
{
    const QString path = section + QLatin1Char('/') + key;
    if (!m_settings->contains(path))
        return defaultValue;
    const QVariant value = m_settings->value(path);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    if (!value.canConvert<QString>())
        return defaultValue;
    return value.toString();
}

bool SettingsStore::saveSetting(const QString &key, const QString &value)
{
    return saveSettings(kSection, {{key, value}});
}

bool SettingsStore::saveSettings(const QString &section,
                                 const QList<std::pair<QString, QString>> &values,
                                 const QStringList &removed)
{
    // A store keeps the error of its last sync for good: after a failure, the store is
    // read anew, so a file that was put right since is written again.
    if (m_settings->status() != QSettings::NoError) {
        m_settings.reset();
        m_settings = m_open();
    }
    const QString prefix = section + QLatin1Char('/');
    for (const auto &[key, value] : values)
        m_settings->setValue(prefix + key, value);
    for (const QString &key : removed)
        m_settings->remove(prefix + key);
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}
