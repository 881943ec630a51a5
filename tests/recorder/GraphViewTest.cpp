/*
 * Checks the arithmetic of a graph's visible stretch: which sample stands at the left edge
 * (origin) and how many pixels a sample takes (step). The tests drive a GraphView as an operator
 * would, by zooming, dragging, scrolling and choosing a view, and let the log grow or shrink
 * through setCount(). They then read back stretch(), follows() and scroll(), which have to agree
 * on whether the view is at the end of the log. A table holds short gestures with worked results;
 * the other tests run longer sequences, in which a step starts from the state the previous one
 * left.
 */
#include "recorder/GraphView.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

// googletest finds this by argument-dependent lookup, so it has to stand outside the unnamed
// namespace; with it a failed comparison shows origin and step rather than raw bytes.
void PrintTo(const GraphStretch &s, std::ostream *os)
{
    *os << "{" << s.origin << ", " << s.step << "}";
}

namespace {

using Choice = GraphView::Choice;
constexpr double kLeft = TrendGraph::kLeft;
constexpr double kRight = TrendGraph::kLeft + TrendGraph::kStretchSpan;
// Half of the 626 pixel span: at one pixel a sample, the end view of 10 000 samples shows sample
// 9373 + 313 = 9686 here.
constexpr double kMiddle = kLeft + 313;

// Sets the count before the choice, so that a test starts from the chosen view of a log that
// already has its samples, with no zoom or drag yet.
GraphView viewOf(Choice choice, qint64 count)
{
    GraphView v;
    v.setCount(count);
    v.choose(choice);
    return v;
}

// One row of the table: act is applied to a new view of count samples, then stretch() and
// follows() are compared with want and follows.
struct ZoomCase
{
    const char *name;
    Choice choice;
    qint64 count;
    std::function<void(GraphView &)> act;
    std::optional<GraphStretch> want; // none: the chosen view as drawn before
    bool follows;
};

// A log of 10 000 samples unless said: the last-items view starts at 9373 (626 pixels before
// sample 9999), the full view is 624.8 / 10 000 pixels a sample.
const ZoomCase kZoomCases[] = {
    {"last items left alone", Choice::LastItems, 10000, [](GraphView &) {}, std::nullopt, true},
    {"full range left alone", Choice::FullRange, 10000, [](GraphView &) {}, std::nullopt, true},
    {"100 % starts at the end", Choice::OneToOne, 10000, [](GraphView &) {}, GraphStretch{9373, 1},
     true},
    {"100 % of a short log starts at its first sample", Choice::OneToOne, 100, [](GraphView &) {},
     GraphStretch{0, 1}, true},
    {"in about the right edge keeps the end", Choice::LastItems, 10000,
     [](GraphView &v) { v.zoom(2, kRight); }, GraphStretch{9686, 2}, true},
    {"in about the middle keeps the middle sample", Choice::OneToOne, 10000,
     [](GraphView &v) { v.zoom(2, kMiddle); }, GraphStretch{9686 - 156.5, 2}, false},
    {"a point left of the plot counts as its edge", Choice::OneToOne, 10000,
     [](GraphView &v) { v.zoom(2, 10); }, GraphStretch{9373, 2}, false},
    {"in on the full view about its first sample", Choice::FullRange, 10000,
     [](GraphView &v) { v.zoom(4, kLeft); }, GraphStretch{0, 4 * 624.8 / 10000}, false},
    {"out of the full view: nothing further", Choice::FullRange, 10000,
     [](GraphView &v) { v.zoom(0.5, kMiddle); }, std::nullopt, true},
    {"in no further than 32 pixels a sample", Choice::OneToOne, 10000,
     [](GraphView &v) { v.zoom(1000, kRight); }, GraphStretch{9999 - 626.0 / 32, 32}, true},
    {"out no further than the whole log", Choice::OneToOne, 10000,
     [](GraphView &v) { v.zoom(1e-6, kMiddle); }, GraphStretch{0, 624.8 / 10000}, true},
    {"out of a short log to one pixel a sample", Choice::FullRange, 100,
     [](GraphView &v) { v.zoom(0.01, kMiddle); }, GraphStretch{0, 1}, true},
    {"in and out again is the 100 % view", Choice::OneToOne, 10000,
     [](GraphView &v) {
         // The first zoom moves the origin from 9373 to 9686 - 156.5 = 9529.5 and leaves the end;
         // the second brings it back to 9373, which is the end again, so following must resume
         // without a drag.
         v.zoom(2, kMiddle);
         v.zoom(0.5, kMiddle);
     },
     GraphStretch{9373, 1}, true},
    {"a single sample does not zoom", Choice::LastItems, 1,
     [](GraphView &v) { v.zoom(2, kMiddle); }, std::nullopt, true},
    {"drag right shows earlier samples", Choice::LastItems, 10000, [](GraphView &v) { v.pan(100); },
     GraphStretch{9273, 1}, false},
    {"drag zoomed moves by the pixels", Choice::OneToOne, 10000,
     [](GraphView &v) {
         v.zoom(4, kRight);
         // Zoomed about the right edge the origin is 9999 - 156.5 = 9842.5; at 4 pixels a sample,
         // 100 pixels are 25 samples, which gives 9817.5.
         v.pan(100);
     },
     GraphStretch{9999 - 626.0 / 4 - 25, 4}, false},
    {"drag stops at the first sample", Choice::OneToOne, 10000, [](GraphView &v) { v.pan(20000); },
     GraphStretch{0, 1}, false},
    {"drag left stops at the end and follows", Choice::OneToOne, 10000,
     [](GraphView &v) {
         v.pan(100);
         // From 9273 this would reach 10273; the origin is held at 9373, and arriving there turns
         // following on again.
         v.pan(-1000);
     },
     GraphStretch{9373, 1}, true},
    {"drag of the whole log moves nothing", Choice::FullRange, 10000,
     [](GraphView &v) { v.pan(100); }, std::nullopt, true},
    {"keys zoom about the end while following", Choice::OneToOne, 10000,
     [](GraphView &v) { v.zoomBy(2); }, GraphStretch{9686, 2}, true},
    {"keys zoom about the end of a short log", Choice::FullRange, 100,
     [](GraphView &v) { v.zoomBy(0.5); }, GraphStretch{0, 624.8 / 200}, true},
    {"keys zoom about the middle elsewhere", Choice::OneToOne, 10000,
     [](GraphView &v) {
         // Goes to origin 8373, away from the end. There zoomBy() keeps the middle in place
         // instead of the right edge: sample 8373 + 313 = 8686.
         v.pan(1000);
         v.zoomBy(2);
     },
     GraphStretch{8686 - 156.5, 2}, false},
    {"double-click: 100 % again at the end, wherever it was zoomed and dragged to",
     Choice::OneToOne, 10000,
     [](GraphView &v) {
         v.pan(1000);
         v.zoom(2, kMiddle);
         v.back();
     },
     GraphStretch{9373, 1}, true},
    {"double-click: 100 % again at the end after a scroll alone", Choice::OneToOne, 10000,
     [](GraphView &v) {
         // The step is still 1 here, so the moved origin alone must be enough for back() to have
         // something to undo.
         v.scrollTo(100);
         v.back();
     },
     GraphStretch{9373, 1}, true},
    {"double-click: 100 % again at the end it follows", Choice::OneToOne, 10000,
     [](GraphView &v) {
         v.zoom(4, kRight);
         v.back();
     },
     GraphStretch{9373, 1}, true},
    {"double-click: the last-items view again", Choice::LastItems, 10000,
     [](GraphView &v) {
         v.zoom(2, kMiddle);
         v.pan(50);
         // For the last-items view the result is no stretch at all, rather than an equal one of
         // {9373, 1}.
         v.back();
     },
     std::nullopt, true},
    {"choosing a view forgets the zoom", Choice::OneToOne, 10000,
     [](GraphView &v) {
         v.zoom(2, kMiddle);
         v.choose(Choice::FullRange);
     },
     std::nullopt, true},
    {"choosing 100 % again goes to the end", Choice::OneToOne, 10000,
     [](GraphView &v) {
         v.pan(3000);
         // Choosing the view that is already chosen still has an effect: the drag had moved the
         // origin to 6373, and it must return to 9373.
         v.choose(Choice::OneToOne);
     },
     GraphStretch{9373, 1}, true},
};

TEST(GraphView, ZoomAndPan)
{
    for (const ZoomCase &c : kZoomCases) {
        SCOPED_TRACE(c.name);
        GraphView v = viewOf(c.choice, c.count);
        c.act(v);
        const std::optional<GraphStretch> got = v.stretch();
        // Has to end the test on a mismatch, since want is dereferenced below whenever got holds a
        // value.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_NEAR(got->origin, c.want->origin, 1e-9);
            EXPECT_NEAR(got->step, c.want->step, 1e-12);
        }
        EXPECT_EQ(v.follows(), c.follows);
    }
}

TEST(GraphView, TheSampleUnderThePointerStaysThroughAWheelNotch)
{
    for (const Choice choice : {Choice::FullRange, Choice::LastItems, Choice::OneToOne}) {
        for (const double x : {kLeft, kLeft + 77.25, kMiddle, kRight - 3}) {
            GraphView v = viewOf(choice, 50000);
            // Away from both ends, so that nothing is held back there.
            v.zoom(4, kMiddle);
            v.pan(200);
            // The factors act one after another on the same view, so the step becomes 1.41, 1 and
            // 3 times what it was before the loop. From one pixel a sample that is 12 at most,
            // below the limit of 32.
            for (const double factor : {std::sqrt(2.0), 1 / std::sqrt(2.0), 3.0}) {
                const double before = v.sampleAt(x);
                v.zoom(factor, x);
                EXPECT_NEAR(v.sampleAt(x), before, 1e-6) << int(choice) << " at " << x;
            }
        }
    }
}

TEST(GraphView, FollowsTheEndOnlyWhileItShowsIt)
{
    GraphView v = viewOf(Choice::OneToOne, 1000);
    // Ten more samples move the origin from 999 - 626 = 373 to 1009 - 626 = 383.
    v.setCount(1010);
    EXPECT_EQ(v.stretch(), (GraphStretch{383, 1}));

    v.pan(50); // the operator looks back: recording goes on, the view stays
    v.setCount(1100);
    EXPECT_EQ(v.stretch(), (GraphStretch{333, 1}));
    EXPECT_FALSE(v.follows());

    v.scrollTo(v.scroll().maximum); // the thumb at the end follows again
    EXPECT_TRUE(v.follows());
    v.setCount(1200);
    EXPECT_EQ(v.stretch(), (GraphStretch{573, 1}));

    v.zoom(2, kRight); // zoomed at the end, it still follows
    v.setCount(1300);
    EXPECT_EQ(v.stretch(), (GraphStretch{1299 - 313, 2}));

    // A log that fits the stretch follows from its first sample.
    GraphView shortLog = viewOf(Choice::OneToOne, 10);
    // All ten samples are in view, so the drag has nowhere to go and must not end the following.
    shortLog.pan(30);
    EXPECT_TRUE(shortLog.follows());
    shortLog.setCount(700);
    EXPECT_EQ(shortLog.stretch(), (GraphStretch{73, 1}));

    // Fewer samples: another recording, in the chosen view again.
    v.pan(400);
    // The count falls from 1300 to 5, so zoom and drag are dropped; five samples at one pixel each
    // start at 0.
    v.setCount(5);
    EXPECT_EQ(v.stretch(), (GraphStretch{0, 1}));
    EXPECT_TRUE(v.follows());
    GraphView zoomed = viewOf(Choice::LastItems, 1000);
    zoomed.zoom(2, kMiddle);
    zoomed.setCount(0);
    EXPECT_EQ(zoomed.stretch(), std::nullopt);
}

TEST(GraphView, ScrollBarCoversTheWholeLogAndIsAtItsEndExactlyWhileFollowing)
{
    // Expected scroll bar numbers with the view at its end; maximum and pageStep count in steps of
    // unit samples. For 3 000 000 000 samples the last origin, 2 999 999 373, is more than an int
    // holds; in units of 3 it is 999 999 791, and the page of 626 / 3 is rounded to 209.
    struct Case
    {
        const char *name;
        qint64 count;
        double zoom; // about the right edge
        int maximum, pageStep, unit;
    };
    // In the row zoomed by 3 the last origin is 9999 - 626 / 3 = 9790.33. Its maximum is rounded
    // up to 9791, so that position 9790, just short of the end, is not taken for the end.
    const Case cases[] = {
        {"100 %", 10000, 1, 9373, 626, 1},
        {"zoomed out", 10000, 0.25, 7495, 2504, 1}, // 9999 - 2504 = 7495
        {"zoomed in, a fraction of a sample past the last whole one", 10000, 3, 9791, 209, 1},
        {"a log that fits", 300, 1, 0, 626, 1},
        {"beyond what an int counts", 3000000000, 1, 999999791, 209, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GraphView v = viewOf(Choice::OneToOne, c.count);
        v.zoom(c.zoom, kRight);
        GraphView::Scroll s = v.scroll();
        EXPECT_EQ(s.maximum, c.maximum);
        EXPECT_EQ(s.pageStep, c.pageStep);
        EXPECT_EQ(s.unit, c.unit);
        EXPECT_EQ(s.value, s.maximum);
        EXPECT_TRUE(v.follows());
        // A log that fits leaves the thumb a single position, so the steps below, which move off
        // the end, do not apply.
        if (c.maximum == 0)
            continue;

        // pan() takes pixels, hence the factor step. In the first row the origin becomes 9372.75
        // and the value must be 9372: rounding to the nearest would give 9373, the position that
        // means following.
        v.pan(0.25 * v.stretch()->step); // a quarter of a sample back: neither is at the end
        s = v.scroll();
        EXPECT_FALSE(v.follows());
        EXPECT_EQ(s.value, s.maximum - 1);

        v.scrollTo(1);
        EXPECT_DOUBLE_EQ(v.stretch()->origin, double(c.unit));
        EXPECT_EQ(v.scroll().value, 1);
        v.scrollTo(0);
        EXPECT_DOUBLE_EQ(v.stretch()->origin, 0);
        // The maximum stands for the end itself, even where it was rounded up (9791 for 9790.33),
        // so following must resume.
        v.scrollTo(s.maximum);
        EXPECT_TRUE(v.follows());
        EXPECT_EQ(v.scroll().value, s.maximum);
    }
}

} // namespace
