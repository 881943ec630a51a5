#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

class QSettings;

// The per-user settings store: texts by key in the section "Settings" of the application
// "Quorvane" (a file under the user's config folder on Linux, the per-user registry on
// Windows). Tests open a store on a file of their own.
class SettingsStore
{
public:
    SettingsStore();                                // the user's own store
    explicit SettingsStore(const QString &iniFile); // a store in that INI file
    ~SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // The stored text, or `defaultValue` when the key is absent. A hand-edited value that
    // the store splits at commas comes back joined as it was written.
    QString getSetting(const QString &key, const QString &defaultValue) const;

    // Writes and flushes at once: a crash after an applied setting must not lose it.
    // False when the store could not be written.
    bool saveSetting(const QString &key, const QString &value);

    // The same in a section of its own (as "Alarms"), which leaves the keys of "Settings" as
    // they are.
    QString getSetting(const QString &section, const QString &key,
                       const QString &defaultValue) const;
    // Writes every value and removes every key of `removed` in `section`, flushed once, so a
    // crash leaves all of them or none. False when the store could not be written.
    bool saveSettings(const QString &section, const QList<std::pair<QString, QString>> &values,
                      const QStringList &removed = {});

private:
    std::function<std::unique_ptr<QSettings>()> m_open;
    std::unique_ptr<QSettings> m_settings;
};
