#include "core/StampText.h"
#include "model/DateForm.h"

#include <gtest/gtest.h>

namespace {

double stamp(int day, int h, int m, int s, int ms = 0)
{
    return toOleDate(QDateTime(QDate(2026, 12, day), QTime(h, m, s, ms)));
}

// Runs of seconds over the edges of minutes, hours, noon and midnight, the morning and the
// afternoon, each locale with one StampText as an export uses it.
TEST(StampText, EveryLocaleGivesTheGeneralDate)
{
    std::vector<double> stamps;
    const int starts[][3] = {{20, 23, 59}, {21, 9, 4}, {21, 11, 59}, {21, 14, 2}, {21, 0, 0}};
    for (const auto &s : starts) {
        for (int second = 55; second < 70; ++second)
            stamps.push_back(stamp(s[0], s[1], s[2], 0) + second / 86400.0);
    }
    stamps.push_back(stamp(21, 0, 0, 0, 600));
    stamps.push_back(stamp(21, 14, 3, 7));
    stamps.push_back(stamp(21, 9, 5, 1));

    const QList<QLocale> locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    ASSERT_GT(locales.size(), 500);
    for (const QLocale &locale : locales) {
        StampText text(locale);
        for (const double t : stamps) {
            const QByteArray want = formatGeneralDate(fromOleDate(t), locale).toLocal8Bit();
            ASSERT_EQ(text.text(t), std::string_view(want.constData(), std::size_t(want.size())))
                << locale.bcp47Name().toStdString() << ' ' << t;
        }
    }
}

// Long times that had a zone wrapped, set apart or led by a day period keep the fast path.
TEST(StampText, CleanedLongTimesAreFast)
{
    for (const char *name : {"es_ES", "ca_ES", "eu_ES", "hr_HR", "be_BY", "sq_AL", "nds_DE",
                             "mn_MN", "zh_TW", "zh_Hant_HK", "yue_HK", "zh_CN", "bg_BG"}) {
        const QLocale locale(QString::fromLatin1(name));
        EXPECT_TRUE(StampText(locale).isFast()) << name;
        StampText text(locale);
        const QByteArray want =
            formatGeneralDate(fromOleDate(stamp(21, 14, 3, 7)), locale).toLocal8Bit();
        EXPECT_EQ(text.text(stamp(21, 14, 3, 7)), want.toStdString()) << name;
    }
}

} // namespace
