/*
 * Builds fonts from ordered lists of families: Qt takes the first one installed, and the sans
 * serif hint steers the match when none is.
 */
#include "ui/ClassicFont.h"

#include <QStringList>

namespace {

const QStringList &classicFamilies()
{
    // Built at the first call and shared by both font functions.
    static const QStringList families{
        QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
        QStringLiteral("Arial"),         QStringLiteral("Liberation Sans"),
        QStringLiteral("Nimbus Sans"),   QStringLiteral("Helvetica")};
    return families;
}

} // namespace

QFont classicFont(qreal pointSize, bool bold)
{
    QFont font;
    font.setFamilies(classicFamilies());
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

QFont classicInfoFont()
{
    QFont font;
    // The classic families come last, so where none of the display faces is installed this line
    // falls back to the same faces as the controls.
    font.setFamilies(QStringList{QStringLiteral("Hobo Std"), QStringLiteral("Hobo"),
                                 QStringLiteral("Cooper Black"), QStringLiteral("URW Gothic"),
                                 QStringLiteral("Century Gothic"), QStringLiteral("DejaVu Sans")} +
                     classicFamilies());
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(9.75);
    font.setBold(true);
    font.setItalic(true);
    return font;
}
