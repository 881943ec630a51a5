/*
 * Checks how widgets are resized when their captions outgrow the boxes they were given. One test
 * calls fitToText on a label twice, with a long text and then a short one, for each alignment. The
 * other passes a whole window to fitWindowToText and compares two check boxes in it.
 */
#include "ui/FitToText.h"

#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A face far wider than any the windows were laid out for, so every caption overflows.
QFont wide()
{
    QFont font;
    font.setPointSize(20);
    return font;
}

struct Case
{
    const char *name;
    Qt::Alignment alignment;
    // Which edge stays where it was designed.
    bool keepsLeft, keepsRight;
};

TEST(FitToText, GrowsFromItsDesignedPlaceAndShrinksBackNoFurther)
{
    const Case cases[] = {{"left", Qt::AlignLeft, true, false},
                          {"right", Qt::AlignRight, false, true},
                          {"centred", Qt::AlignHCenter, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The window leaves room on both sides of the label, so its edges do not limit the growth
        // here.
        QWidget window;
        window.resize(900, 100);
        auto *label = new QLabel(QStringLiteral("Autoscale Values"), &window);
        label->setAlignment(c.alignment | Qt::AlignVCenter);
        const QRect designed(420, 10, 40, 12);
        label->setGeometry(designed);
        label->setFont(wide());

        fitToText(*label);
        const QRect grown = label->geometry();
        EXPECT_GE(grown.width(), label->fontMetrics().horizontalAdvance(label->text()));
        EXPECT_GE(grown.height(), designed.height());
        EXPECT_EQ(grown.top(), designed.top());
        // Comparing both ways also demands that an edge not kept has moved; for the centred label
        // both must.
        EXPECT_EQ(grown.left() == designed.left(), c.keepsLeft);
        EXPECT_EQ(grown.right() == designed.right(), c.keepsRight);
        if (!c.keepsLeft && !c.keepsRight) {
            // Whole pixels cannot split an odd extra width evenly, so the centre may shift by one.
            EXPECT_LE(std::abs(grown.center().x() - designed.center().x()), 1);
        }

        // A short text goes back to the designed box, not below it.
        label->setText(QStringLiteral("x"));
        label->setFont(QFont());
        // The label's geometry is the grown one by now, so the designed box has to be remembered
        // from the first call.
        fitToText(*label);
        EXPECT_EQ(label->geometry(), designed);
    }
}

TEST(FitToText, StopsAtItsParentsEdgeAndLeavesFittingCaptionsAlone)
{
    QWidget window;
    window.resize(120, 60);
    auto *check = new QCheckBox(QStringLiteral("Hide negative values"), &window);
    check->setGeometry(60, 5, 30, 22);
    check->setFont(wide());
    auto *fits = new QCheckBox(QStringLiteral("x"), &window);
    fits->setGeometry(5, 30, 100, 22);

    fitWindowToText(window);
    EXPECT_EQ(check->geometry().left(), 60);
    // QRect::right() is left + width - 1, so the box ends at 119 in the 120 pixel window, however
    // long its caption.
    EXPECT_EQ(check->geometry().right(), window.rect().right());
    EXPECT_EQ(fits->geometry(), QRect(5, 30, 100, 22));
}

} // namespace
