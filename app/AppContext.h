#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <functional>

class CardDriver;
class Module1;
class Prompter;
class SettingsStore;

// What start-up hands to every window: the shared objects and the seams that tests replace
// (message boxes, the card, the settings store, the clock, the locale, the desktop).
struct AppContext
{
    Module1 &shared;
    SettingsStore &store;
    Prompter &prompter;
    CardDriver &driver;
    QLocale locale;
    std::function<QDateTime()> now;
    // Hands a written file to the desktop's associated program.
    std::function<void(const QString &path)> openWithDesktop;
    QString programFolder;      // where the driver library and parameters.ini are looked for
    QString parametersFallback; // the second place of parameters.ini
    // Where recordings are journalled while they run, made when first needed; empty: nowhere.
    QString journalFolder;
    // Milliseconds of a clock that never goes back, by which journals time their syncs;
    // empty: the system's. Benchmarks of a day at 10 ms run it at 10 ms a tick.
    std::function<qint64()> journalClock = {};
};
