#pragma once

#include "model/CsvForm.h"

#include <QLocale>
#include <QtGlobal>

#include <array>

class SettingsStore;

// The sampling interval and the active flag of each channel, for the whole run.
class Settings
{
public:
    // Channel indices run 0..4 (only 0 and 1 are used); any other index throws
    // std::out_of_range and changes nothing.
    void activateChannel(qint16 ch);
    void deActivateChannel(qint16 ch);
    bool getChannelStatus(qint16 ch) const;

    void setInterval(qint16 myInterval) { m_interval = myInterval; }
    qint16 getInterval() const { return m_interval; }

private:
    qint16 m_interval = 0; // milliseconds
    std::array<bool, 5> m_channelStatus{};
};

// The stored "Interval" in milliseconds: 1000 when it is absent, and also when the stored
// text is no whole number of 0..32767 (after rounding, halves to even).
qint16 readStoredInterval(const SettingsStore &store, const QLocale &locale);
bool writeStoredInterval(SettingsStore &store, qint16 milliseconds);

// The stored CSV form: "TimeStamps" (Desktop or ISO8601) and "HeaderRow" (True or False).
// Absent or unknown values read as the default form.
CsvForm readStoredCsvForm(const SettingsStore &store);
bool writeStoredCsvForm(SettingsStore &store, const CsvForm &form);
