// The channel's alarms in its recorder: named in the status bar, its levels across the graph.
#include "RecorderFixture.h"

#include "core/Engine.h"
#include "core/TickSink.h"
#include "recorder/GraphSurface.h"
#include "recorder/TrendGraph.h"

#include <QCheckBox>
#include <QLabel>
#include <QSemaphore>
#include <QStatusBar>

#include <algorithm>
#include <memory>

namespace {

using Dir = AlarmLevel::Direction;

const QColor kRed(255, 0, 0);
const QColor kDarkRed(128, 0, 0);
// With the default channel (225 ohm, 5 V, 0..100 %LEL): 40 %LEL is 10.4 mA, which is
// 2.34 V over the resistance, A/D 119.34; 10 %LEL is 5.6 mA, A/D 64.26; 100 %LEL is 20 mA,
// A/D 229.5.
constexpr double k40 = 119.34, k10 = 64.26, k100 = 229.5;

// Released on the sampling thread once every sink added before it has taken a tick.
class TickTaken : public TickSink
{
public:
    QString sinkName() const override { return QStringLiteral("tick taken"); }
    void take(const Tick &) override { done.release(); }
    QSemaphore done;
};

class RecorderAlarm : public RecorderFixture
{
protected:
    QLabel *alarm() { return child<QLabel>("lblAlarm"); }
    // What the window shows once the alarms' change has reached it.
    void told() { settle(); }

    // One tick of the sampling's own schedule at A/D `value`, waited for here without
    // running this thread's events: what it told the window has not reached it yet.
    void scheduledTick(TickTaken &taken, qint16 value)
    {
        constexpr int kMs = 10;
        taken.done.acquire(taken.done.available());
        t.channel0().setValue(value);
        t.engine.channelsChanged();
        t.engine.programTimer(kMs);
        t.engine.settle(); // the schedule counts from the steady clock as it stands
        t.steady += kMs;
        taken.done.acquire();
        t.engine.programTimer(0);
        t.clock = t.clock.addSecs(1);
    }

    std::vector<DrawnLine> levelLines()
    {
        std::vector<DrawnLine> lines;
        for (const DrawnLine &l : child<GraphSurface>("SCR")->picture()) {
            if (l.colour == TrendGraph::kLevelColour)
                lines.push_back(l);
        }
        return lines;
    }

    void expectLevelsAt(const std::vector<double> &ys)
    {
        const std::vector<DrawnLine> lines = levelLines();
        ASSERT_EQ(lines.size(), ys.size());
        for (std::size_t i = 0; i < ys.size(); ++i) {
            EXPECT_EQ(lines[i].width, 1);
            EXPECT_DOUBLE_EQ(lines[i].line.x1(), 79.1);
            EXPECT_DOUBLE_EQ(lines[i].line.x2(), 702.9);
            EXPECT_NEAR(lines[i].line.y1(), ys[i], 1e-9) << i;
            EXPECT_NEAR(lines[i].line.y2(), ys[i], 1e-9) << i;
        }
    }
};

TEST_F(RecorderAlarm, ARaisedAlarmIsNamedInRedInTheStatusBarUntilItClears)
{
    const ChannelAlarmSetup gas{LoopHealth::ne43(),
                                {{Dir::Rising, 20}, {Dir::Rising, 40, 0, 0, true}}};
    ASSERT_EQ(t.engine.setAlarmSetup(0, gas), QString());
    auto taken = std::make_shared<TickTaken>();
    t.engine.addSink(taken);
    window->startShowing(0);
    window->cmdStart_Click();
    tick(1, 46);
    told();
    EXPECT_TRUE(alarm()->isHidden());

    scheduledTick(*taken, 128);       // 45 %LEL
    EXPECT_TRUE(alarm()->isHidden()); // not inside the tick
    told();
    EXPECT_FALSE(alarm()->isHidden());
    EXPECT_EQ(alarm()->text(), QStringLiteral("ALARM: Level 1 (20 %LEL), Level 2 (40 %LEL)"));
    EXPECT_EQ(alarm()->palette().color(QPalette::WindowText), kRed);
    EXPECT_TRUE(alarm()->font().bold());
    EXPECT_EQ(child<QStatusBar>("StatusBar1")->currentMessage(), QStringLiteral("2 samples taken"));

    t.engine.alarms().acknowledgeAll();
    told();
    EXPECT_EQ(alarm()->text(), QStringLiteral("ALARM: Level 1 (20 %LEL), Level 2 (40 %LEL)"));
    EXPECT_EQ(alarm()->palette().color(QPalette::WindowText), kDarkRed);

    tick(1, 46);
    told();
    EXPECT_TRUE(alarm()->isHidden());

    tick(1, 0); // the loop open
    told();
    EXPECT_EQ(alarm()->text(), QStringLiteral("ALARM: Transmitter failure low"));
    EXPECT_EQ(alarm()->palette().color(QPalette::WindowText), kRed);
    window->cmdStart_Click();

    // Channel 2's recorder has nothing to say of channel 1's alarms.
    window->startShowing(1);
    EXPECT_TRUE(alarm()->isHidden());
    window->startShowing(0);
    EXPECT_EQ(alarm()->text(), QStringLiteral("ALARM: Transmitter failure low"));
}

TEST_F(RecorderAlarm, TheLevelIsShownInTheLocalesForm)
{
    t.services.locale = QLocale(QLocale::German, QLocale::Germany);
    ASSERT_EQ(t.engine.setAlarmSetup(0, {LoopHealth(), {{Dir::Rising, 12.5}}}), QString());
    window->startShowing(0);
    tick(1, 128);
    told();
    EXPECT_EQ(alarm()->text(), QStringLiteral("ALARM: Level 1 (12,5 %LEL)"));
}

TEST_F(RecorderAlarm, EachLevelIsALineAcrossTheGraphAtItsValuesHeightUnderTheTrace)
{
    ASSERT_EQ(t.engine.setAlarmSetup(
                  0, {LoopHealth(), {{Dir::Rising, 40}, {Dir::Falling, 10}, {Dir::Rising, 100}}}),
              QString());
    window->startShowing(0);
    expectLevelsAt({369 - 328 * k40 / 254, 369 - 328 * k10 / 254, 369 - 328 * k100 / 254});

    recordAndStop(3); // A/D 128
    window->drawGraph();
    expectLevelsAt({369 - 328 * k40 / 254, 369 - 328 * k10 / 254, 369 - 328 * k100 / 254});
    const std::vector<DrawnLine> &picture = child<GraphSurface>("SCR")->picture();
    const auto firstLevel = std::find_if(picture.begin(), picture.end(), [](const DrawnLine &l) {
        return l.colour == TrendGraph::kLevelColour;
    });
    EXPECT_EQ(firstLevel - picture.begin(), 22); // over the frame and the grid
    EXPECT_EQ(picture.size(), 22u + 3u + 2u);    // and under the two segments of the trace

    // Scaled to the largest value, 128: 100 %LEL lies above the plot and is left out.
    child<QCheckBox>("chkAutoScale")->setChecked(true);
    window->drawGraph();
    expectLevelsAt({369 - 328 * k40 / 128, 369 - 328 * k10 / 128});

    // A setup changed while nothing is recorded shows at the window's next look.
    ASSERT_EQ(t.engine.setAlarmSetup(0, {}), QString());
    window->showAlarms();
    EXPECT_TRUE(levelLines().empty());
    TrendGraph plain;
    GraphOptions options;
    options.autoScale = true;
    EXPECT_EQ(
        child<GraphSurface>("SCR")->picture(),
        plain.drawGraph(window->sampleLog(), options, t.shared.minCurrent, t.shared.maxCurrent));
}

} // namespace
