#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include "model/CsvForm.h"

#include <chrono>
#include <functional>

class CardDriver;
class Prompter;
class SecretStore;
class SettingsStore;

// What the program talks to besides its model: the seams a test replaces, one line each
// ("Services s = t.services; s.locale = QLocale(QLocale::German);"). Copyable; the objects
// pointed to outlive every copy.
struct Services
{
    // Message boxes and the save dialog; windows only, the engine never asks anything.
    Prompter *prompter = nullptr;
    // The desktop's keyring for the passwords the operator wants remembered; windows only.
    // Null: there is none, nothing can be remembered.
    SecretStore *secrets = nullptr;
    CardDriver *driver = nullptr;
    SettingsStore *store = nullptr;
    QLocale locale = {};
    // The form of the CSV files of recordings started from now on (a recording keeps the
    // form it was started with) and of exports.
    CsvForm csvForm = {};
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // The wall clock to the microsecond (UTC since 1970), which then gives the ticks their
    // `now` as well; empty: the ticks take now() and its milliseconds.
    std::function<qint64()> nowMicros = {};
    // Hands a written file to the desktop's associated program; false when no program
    // could be started for it.
    std::function<bool(const QString &path)> openWithDesktop = {};
    QString programFolder = {};      // where the driver library and parameters.ini are looked for
    QString parametersFallback = {}; // the second place of parameters.ini
    // Where recordings are journalled while they run, made when first needed; empty: nowhere.
    QString journalFolder = {};
    // Milliseconds of a clock that never goes back, by which the ticks are scheduled and
    // the journals time their syncs; empty: the system's. Benchmarks of a day at 10 ms run
    // it at 10 ms a tick.
    std::function<qint64()> steadyClock = {};
};

// The system's wall clock to the microsecond, UTC since 1970: the programs' nowMicros.
inline qint64 systemUtcMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}
