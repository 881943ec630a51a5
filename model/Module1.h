#pragma once

#include "model/Settings.h"
#include "model/channel.h"

#include <QIODevice>
#include <QLocale>
#include <QString>

#include <array>
#include <memory>

// The value of `key` in `section` of an INI file, read as the Windows profile-string reader
// delivers it: section and key names match without regard to letter case, the value is the
// text after the first '=' with surrounding blanks (and one pair of enclosing quotes)
// removed, cut to 254 characters. A missing file, section or key gives an empty text. Only
// the first MiB of the file is read.
QString readIniValue(const QString &fileName, const QString &section, const QString &key);
// The same, from an open device read from its current position.
QString readIniValue(QIODevice &device, const QString &section, const QString &key);

// The second place parameters.ini is looked for when the program's folder has none:
// "c:\parameters.ini" on Windows, /etc/quorvane/parameters.ini elsewhere.
QString defaultParametersFallback();

// The card's analog inputs: channel indexes 0 .. kChannelCount - 1.
inline constexpr int kChannelCount = 2;

// What every window shares for the whole run: the settings, the channels (slots 0 and 1;
// the last slot stays empty) and the three global parameters from parameters.ini.
class Module1
{
public:
    Settings settings;
    std::array<std::unique_ptr<channel>, kChannelCount + 1> channels;
    double minCurrent = 0;      // mA; lower bound of a valid current in the trend graph
    double maxCurrent = 0;      // mA; upper bound
    qint16 stableTolerance = 0; // A/D steps of the hide-small-variations filter

    // Looks for parameters.ini in `programFolder`, then at `fallbackPath`, and reads the
    // three parameters from its section "Global". A value that is missing or no number
    // reads as 0; the others are still read. Returns the file used, empty when none.
    QString loadParameters(const QString &programFolder, const QString &fallbackPath,
                           const QLocale &locale);

    // True while any channel records.
    bool anyChannelRecording() const;
};
