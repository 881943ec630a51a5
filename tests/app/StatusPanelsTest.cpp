// The status bar's panels: a fixed panel held at its size must still stand exactly where a
// plain bar would lay it out for its text, and the bar is laid out again only when a width
// changes; an optional panel takes room in the bar only while it has a text, in its place.
#include "ui/StatusPanels.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QProxyStyle>
#include <QStatusBar>
#include <QStyleFactory>

#include <array>
#include <vector>

namespace {

constexpr int kBarWidth = 900;

void settle()
{
    QCoreApplication::sendPostedEvents();
}

struct LayoutCount : QObject
{
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::LayoutRequest;
        return false;
    }
    int count = 0;
};

// A status bar along a window, as the main window has it.
struct Bar
{
    Bar()
    {
        window.resize(kBarWidth, 30);
        bar.setGeometry(0, 0, kBarWidth, 30);
        panels = new StatusPanels(&bar);
        window.show();
        settle();
        bar.installEventFilter(&layouts);
    }
    QRect at(const char *name) const
    {
        const auto *panel = bar.findChild<QLabel *>(QLatin1String(name));
        return panel ? panel->geometry() : QRect();
    }
    std::array<QRect, 3> fixed() const { return {at("Panel1"), at("Panel2"), at("Panel3")}; }

    LayoutCount layouts; // first: outlives the bar it watches
    QWidget window;
    QStatusBar bar{&window};
    StatusPanels *panels = nullptr;
};

// The classic panels in a plain bar given their texts before it is shown: nothing held.
std::array<QRect, 3> freeLayout(const std::array<QString, 3> &texts)
{
    QWidget window;
    window.resize(kBarWidth, 30);
    QStatusBar bar(&window);
    bar.setGeometry(0, 0, kBarWidth, 30);
    std::array<QLabel *, 3> labels{};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        labels[i] = new QLabel(texts[i], &bar);
        labels[i]->setMinimumWidth(96);
        labels[i]->setFrameShape(QFrame::StyledPanel);
        labels[i]->setFrameShadow(QFrame::Sunken);
        bar.addWidget(labels[i]);
    }
    window.show();
    settle();
    return {labels[0]->geometry(), labels[1]->geometry(), labels[2]->geometry()};
}

// The fixed panels with texts wider than the classic width, and the texts they show.
class StatusPanelsHeld : public ::testing::Test
{
protected:
    StatusPanelsHeld()
    {
        for (int i = 0; i < 3; ++i)
            b.panels->setText(i, texts[std::size_t(i)]);
        settle();
    }

    // The first text has a width of its own, the rest share it. Each stands where a free
    // panel would; the second holds the panel, which may cost that one layout, and from
    // then on the bar is not laid out again.
    void run(int panel, const std::vector<const char *> &run)
    {
        for (std::size_t k = 0; k < run.size(); ++k) {
            SCOPED_TRACE(run[k]);
            const int before = b.layouts.count;
            texts[std::size_t(panel)] = QLatin1String(run[k]);
            b.panels->setText(panel, texts[std::size_t(panel)]);
            settle();
            EXPECT_EQ(b.panels->text(panel), texts[std::size_t(panel)]);
            EXPECT_EQ(b.fixed(), freeLayout(texts));
            if (k == 0) {
                EXPECT_GT(b.layouts.count, before) << "a panel of a new width is laid out";
            } else if (k >= 2) {
                EXPECT_EQ(b.layouts.count, before) << "laid out for a text of the same width";
            }
        }
    }

    Bar b;
    std::array<QString, 3> texts{QStringLiteral("Card 0 connected and a longer text"),
                                 QStringLiteral("Reading 1000 of 2000 taken so far"),
                                 QStringLiteral("Reading 3000 of 4000 taken so far")};
};

// Digits share one width in the layout font, and short texts all get the classic width.
TEST_F(StatusPanelsHeld, StandWhereFreeOnesWouldAndTheBarIsLaidOutOnlyForANewWidth)
{
    run(1, {"Reading 10001 of 2000 taken so far", "Reading 10002 of 2000 taken so far",
            "Reading 10003 of 2000 taken so far", "Reading 10004 of 2000 taken so far"});
    run(2, {"Reading 30000 of 4000 taken so far", "Reading 30001 of 4000 taken so far",
            "Reading 30002 of 4000 taken so far"});
    run(1, {"Reading 1 of 2000 taken so far", "Reading 2 of 2000 taken so far",
            "Reading 3 of 2000 taken so far"});
    run(0, {"CH1=1", "CH1=22", "CH1=333", "-CH1=OFF"});
    run(0, {"Card 1 connected", "Card 2 connected", "Card 3 connected"});
}

// A style whose panel frames are wider than the usual style's.
struct WideFrames : QProxyStyle
{
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override
    {
        const int usual = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_DefaultFrameWidth ? usual + 20 : usual;
    }
};

// The program's style, put back however the test ends.
struct StyleForTheTest
{
    StyleForTheTest() { QApplication::setStyle(new WideFrames(QStyleFactory::create(usual))); }
    ~StyleForTheTest()
    {
        QApplication::setStyle(QStyleFactory::create(usual));
        settle();
    }
    const QString usual = QApplication::style()->name();
};

// Texts measured in one style are measured again in the next.
TEST_F(StatusPanelsHeld, ANewStyleLetsThemGoAndTheyAreHeldAgainAtItsSizes)
{
    const std::vector<const char *> wider{"Reading 10001 of 2000 taken so far",
                                          "Reading 10002 of 2000 taken so far",
                                          "Reading 10003 of 2000 taken so far"};
    const std::vector<const char *> usual{"Reading 1000 of 2000 taken so far",
                                          "Reading 1001 of 2000 taken so far",
                                          "Reading 1002 of 2000 taken so far"};
    run(1, wider);
    const std::array<QRect, 3> before = b.fixed();
    {
        StyleForTheTest wide;
        settle();
        EXPECT_EQ(b.fixed(), freeLayout(texts));
        EXPECT_GT(b.fixed()[1].width(), before[1].width());
        run(1, usual);
        run(1, wider);
    }
    EXPECT_EQ(b.fixed(), before) << "back in the usual style";
    run(1, usual);
    run(1, wider);
}

TEST(StatusPanels, AnOptionalPanelTakesRoomOnlyWhileItHasATextAndStandsInItsPlace)
{
    Bar b;
    const int first = b.panels->addOptional(QStringLiteral("First"));
    const int second = b.panels->addOptional(QStringLiteral("Second"),
                                             {.bold = true, .colour = QColor(255, 0, 0)});
    const std::array<QRect, 3> fixed = b.fixed();
    EXPECT_EQ(b.panels->optional(first), nullptr);
    EXPECT_EQ(b.panels->optional(second), nullptr);

    // The second comes first, and stands behind the fixed panels.
    b.panels->setOptionalText(second, QStringLiteral("Second panel"));
    settle();
    ASSERT_NE(b.panels->optional(second), nullptr);
    EXPECT_TRUE(b.panels->optional(second)->isVisible());
    EXPECT_TRUE(b.panels->optional(second)->font().bold());
    EXPECT_GT(b.at("Second").left(), fixed[2].right());
    const QRect alone = b.at("Second");

    for (const char *text : {"First panel", "First panel again"}) {
        SCOPED_TRACE(text);
        b.panels->setOptionalText(first, QLatin1String(text));
        settle();
        ASSERT_NE(b.panels->optional(first), nullptr);
        EXPECT_EQ(b.panels->optional(first)->text(), QLatin1String(text));
        EXPECT_FALSE(b.panels->optional(first)->font().bold());
        EXPECT_GT(b.at("First").left(), fixed[2].right());
        EXPECT_GT(b.at("Second").left(), b.at("First").right()) << "declared first, stands first";
        EXPECT_EQ(b.fixed(), fixed);

        // Empty, it leaves the bar: the second stands where it stood alone.
        b.panels->setOptionalText(first, QString());
        settle();
        EXPECT_EQ(b.panels->optional(first), nullptr);
        EXPECT_FALSE(b.bar.findChild<QLabel *>(QStringLiteral("First"))->isVisible());
        ASSERT_NE(b.panels->optional(second), nullptr);
        EXPECT_TRUE(b.panels->optional(second)->isVisible());
        EXPECT_EQ(b.panels->optional(second)->text(), "Second panel");
        EXPECT_EQ(b.at("Second"), alone);
        EXPECT_EQ(b.fixed(), fixed);
    }

    // A tool tip stays until another is given; none given leaves it.
    b.panels->setOptionalText(first, QStringLiteral("First"), QStringLiteral("why"));
    b.panels->setOptionalText(first, QStringLiteral("First, later"));
    EXPECT_EQ(b.panels->optional(first)->toolTip(), "why");
    b.panels->setOptionalText(first, QStringLiteral("First"), QString());
    EXPECT_EQ(b.panels->optional(first)->toolTip(), "");

    b.panels->setOptionalText(second, QString());
    b.panels->setOptionalText(first, QString());
    settle();
    EXPECT_EQ(b.panels->optional(second), nullptr);
    EXPECT_EQ(b.fixed(), fixed);
}

} // namespace
