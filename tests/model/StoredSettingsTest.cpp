/*
 * Checks that channel settings and the sampling interval survive a trip through SettingsStore, and
 * what a reader gets when the stored text is missing or unusable. A channel is filled by its
 * setters and saved under an index, then a second channel loads the same index; in between, a
 * plain QSettings looks at the raw text in the file. Other tests go the opposite way and load from
 * lines written by hand. The Settings object is tested on its own, without a store. The last test
 * changes the file behind a store that is still open.
 */
#include "model/Module1.h"
#include "model/Settings.h"
#include "model/SettingsStore.h"
#include "model/channel.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace {

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

class StoredSettings : public ::testing::Test
{
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("store.ini")); }

    // A store as a hand-edited file would leave it; a new file each time, since QSettings
    // caches what it read from a path.
    QString writeRaw(const QByteArray &settingsLines)
    {
        // The counter is raised before use, so the first file is raw1.ini and no name comes twice
        // within a test.
        const QString file = m_dir.filePath(QStringLiteral("raw%1.ini").arg(++m_files));
        QFile f(file);
        // EXPECT is used because the ASSERT macros can't stand in a function that returns a value.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The group header is added here, so callers pass only the key lines.
        f.write("[Settings]\n" + settingsLines + "\n");
        return file;
    }

    QTemporaryDir m_dir;
    int m_files = 0;
};

TEST_F(StoredSettings, AnEmptyStoreGivesEveryDefault)
{
    // No file exists at this path yet, so all values below come from the readers' own defaults.
    SettingsStore store(path());
    EXPECT_EQ(readStoredInterval(store, kEnglish), 1000);
    for (qint16 i : {0, 1}) {
        channel c;
        c.loadObject(i, store, kEnglish);
        EXPECT_EQ(c.getResistance(), 225);
        EXPECT_EQ(c.getMaxVoltage(), 5);
        EXPECT_FALSE(c.isHideVariationsIsEnabled());
        EXPECT_EQ(c.getUnit(), QStringLiteral("%LEL"));
        EXPECT_EQ(c.getMinRange(), 0);
        EXPECT_EQ(c.getMaxRange(), 100);
    }
}

TEST_F(StoredSettings, SaveWritesTheSixKeysOfThatChannelOnly)
{
    {
        // The block ends the life of this store before the file is opened again below.
        SettingsStore store(path());
        channel c;
        c.setResistance(250);
        c.setMaxVoltage(5);
        c.setHideVariations(true);
        c.setUnit(QStringLiteral("%LEL"));
        c.setMinRange(0);
        c.setMaxRange(1000);
        EXPECT_TRUE(c.saveObject(1, store, kEnglish));
    }
    QSettings raw(path(), QSettings::IniFormat);
    raw.beginGroup(QStringLiteral("Settings"));
    QStringList keys = raw.allKeys();
    keys.sort();
    // The channel index is the suffix of each key. The sort is case-sensitive, which puts the
    // capitalised names first; their uneven spelling is part of the stored format, and changing it
    // would orphan existing settings.
    EXPECT_EQ(keys, (QStringList{"Maxvoltage1", "Resistance1", "Unit1", "hideVariations1",
                                 "maxRange1", "minRange1"}));
    EXPECT_EQ(raw.value("Resistance1").toString(), QStringLiteral("250"));
    EXPECT_EQ(raw.value("Maxvoltage1").toString(), QStringLiteral("5"));
    // The flag is stored as a word, one of the forms that parseFlag accepts.
    EXPECT_EQ(raw.value("hideVariations1").toString(), QStringLiteral("True"));
    EXPECT_EQ(raw.value("Unit1").toString(), QStringLiteral("%LEL"));
    EXPECT_EQ(raw.value("minRange1").toString(), QStringLiteral("0"));
    EXPECT_EQ(raw.value("maxRange1").toString(), QStringLiteral("1000"));

    SettingsStore store(path());
    channel back;
    back.loadObject(1, store, kEnglish);
    // The three values checked here differ from the defaults 225, false and 100, so they can only
    // have come from the store.
    EXPECT_EQ(back.getResistance(), 250);
    EXPECT_TRUE(back.isHideVariationsIsEnabled());
    EXPECT_EQ(back.getMaxRange(), 1000);
}

TEST_F(StoredSettings, RoundTripsFractionsAndOddUnitsUnderACommaLocale)
{
    {
        SettingsStore store(path());
        channel c;
        c.setResistance(100);
        c.setMaxVoltage(4.75);
        // This unit holds characters that have a meaning in QSettings' INI format: a leading @
        // marks encoded types, a semicolon starts a comment, and quotes and commas delimit values.
        // With the non-ASCII letters added, it shows that the text is escaped on writing and
        // restored on reading.
        c.setUnit(QStringLiteral("@µg/m³; \"x\", y"));
        c.setMinRange(-2.5);
        c.setMaxRange(12.5);
        c.saveObject(0, store, kGerman);
    }
    QSettings raw(path(), QSettings::IniFormat);
    // Numbers are stored in the form of the locale passed to saveObject, so the file holds a comma
    // here and the reader has to understand it.
    EXPECT_EQ(raw.value("Settings/maxRange0").toString(), QStringLiteral("12,5"));

    SettingsStore store(path());
    channel back;
    back.loadObject(0, store, kGerman);
    EXPECT_EQ(back.getMaxVoltage(), 4.75);
    EXPECT_EQ(back.getUnit(), QStringLiteral("@µg/m³; \"x\", y"));
    EXPECT_EQ(back.getMinRange(), -2.5);
    EXPECT_EQ(back.getMaxRange(), 12.5);
}

TEST_F(StoredSettings, ValuesThatDoNotConvertFallBackToTheirDefault)
{
    // One line goes into the store, and the other fields are what a reader must then return;
    // fields that the line doesn't touch must stay at their defaults.
    struct Case
    {
        const char *line;
        qint16 interval;
        double resistance0;
        double maxVoltage0;
        bool hide0;
        double maxRange1;
    };
    // The limits differ by key. Interval accepts 0 but not -5, while Resistance must be above
    // zero. Both must fit 16 bits, so 99999 and 40000 fall back to 1000 and 225. Resistance is
    // rounded to a whole number first: 12.5 gives 12 and 13.5 gives 14.
    const Case cases[] = {
        {"Interval=abc", 1000, 225, 5, false, 100},
        {"Interval=99999", 1000, 225, 5, false, 100},
        {"Interval=-5", 1000, 225, 5, false, 100},
        {"Interval=250", 250, 225, 5, false, 100},
        {"Interval=0", 0, 225, 5, false, 100},
        {"Resistance0=12.5", 1000, 12, 5, false, 100}, // halves to even
        {"Resistance0=13.5", 1000, 14, 5, false, 100},
        {"Resistance0=0", 1000, 225, 5, false, 100},
        {"Resistance0=-10", 1000, 225, 5, false, 100},
        {"Resistance0=40000", 1000, 225, 5, false, 100},
        {"Maxvoltage0=five", 1000, 225, 5, false, 100},
        {"hideVariations0=maybe", 1000, 225, 5, false, 100},
        {"hideVariations0=TRUE", 1000, 225, 5, true, 100},
        {"hideVariations0=-1", 1000, 225, 5, true, 100},
        {"maxRange1=", 1000, 225, 5, false, 100},
        {"maxRange1=1e999", 1000, 225, 5, false, 100},
        {"maxRange1=250", 1000, 225, 5, false, 250},
    };
    for (const Case &c : cases) {
        SettingsStore store(writeRaw(c.line));
        EXPECT_EQ(readStoredInterval(store, kEnglish), c.interval) << c.line;
        // Both channels load from the same store, so a row for index 0 also shows that index 1 is
        // unaffected, and the reverse.
        channel ch0, ch1;
        ch0.loadObject(0, store, kEnglish);
        ch1.loadObject(1, store, kEnglish);
        EXPECT_EQ(ch0.getResistance(), c.resistance0) << c.line;
        EXPECT_EQ(ch0.getMaxVoltage(), c.maxVoltage0) << c.line;
        EXPECT_EQ(ch0.isHideVariationsIsEnabled(), c.hide0) << c.line;
        EXPECT_EQ(ch1.getMaxRange(), c.maxRange1) << c.line;
    }
}

TEST_F(StoredSettings, AHandWrittenCommaValueReadsAsWritten)
{
    // QSettings takes an unquoted comma in an INI value as a list separator and would deliver "1"
    // and "5". The value has to be joined again before the German locale can read it as 1.5.
    SettingsStore store(writeRaw("minRange0=1,5"));
    channel c;
    c.loadObject(0, store, kGerman);
    EXPECT_EQ(c.getMinRange(), 1.5);
}

TEST_F(StoredSettings, IntervalIsWrittenAsAWholeNumber)
{
    SettingsStore store(path());
    // No locale is passed on writing. Plain digits without grouping, not "5.000", read back the
    // same under a German locale.
    EXPECT_TRUE(writeStoredInterval(store, 5000));
    EXPECT_EQ(readStoredInterval(store, kGerman), 5000);
    EXPECT_EQ(QSettings(path(), QSettings::IniFormat).value("Settings/Interval").toString(),
              QStringLiteral("5000"));
}

TEST(SettingsObject, KeepsFlagsForIndicesZeroToFourOnly)
{
    Settings s;
    // A new object holds 0; the default of 1000 belongs to readStoredInterval, not to this class.
    EXPECT_EQ(s.getInterval(), 0);
    s.setInterval(250);
    EXPECT_EQ(s.getInterval(), 250);
    EXPECT_FALSE(s.getChannelStatus(0));
    s.activateChannel(1);
    s.activateChannel(4);
    EXPECT_TRUE(s.getChannelStatus(1));
    EXPECT_TRUE(s.getChannelStatus(4));
    EXPECT_FALSE(s.getChannelStatus(0));
    s.deActivateChannel(1);
    EXPECT_FALSE(s.getChannelStatus(1));
    EXPECT_THROW(s.activateChannel(5), std::out_of_range);
    EXPECT_THROW(s.deActivateChannel(-1), std::out_of_range);
    EXPECT_THROW(s.getChannelStatus(5), std::out_of_range);
    // The refused indices above must leave the existing flags as they were.
    EXPECT_TRUE(s.getChannelStatus(4));
}

} // namespace

namespace {

TEST(StoredSettingsRecovery, AStorePutRightAgainIsWrittenAgain)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("store.ini"));
    QByteArray noise(4096, '\0');
    // The formula gives a fixed pattern of bytes from 1 to 251, so the file is not valid INI,
    // holds no zero byte and is the same on each run.
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919) % 251 + 1);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(noise);
    }
    SettingsStore store(file);
    // The result is kept but not asserted, since either outcome is accepted on a damaged file; it
    // only serves the failure message below.
    const bool firstWrite = store.saveSetting(QStringLiteral("Interval"), QStringLiteral("250"));

    // Someone puts the file right (or removes it); the store's next write must hold.
    {
        // The file is replaced while store is still open, so the store can't rely on what it read
        // or failed to read earlier.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Settings]\nUnit0=ppm\n");
    }
    EXPECT_TRUE(store.saveSetting(QStringLiteral("Interval"), QStringLiteral("500")))
        << "the first write " << (firstWrite ? "held" : "failed");
    EXPECT_EQ(store.getSetting(QStringLiteral("Interval"), {}), QStringLiteral("500"));
    // Unit0 was added from outside, so finding it shows that the write merged with the file's new
    // content instead of replacing it.
    EXPECT_EQ(store.getSetting(QStringLiteral("Unit0"), {}), QStringLiteral("ppm"));
    // A second store on the same path confirms that the value is not held by the first object
    // alone.
    EXPECT_EQ(SettingsStore(file).getSetting(QStringLiteral("Interval"), {}),
              QStringLiteral("500"));
}

} // namespace
