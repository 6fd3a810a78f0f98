// The gradient progress bar as it paints: bands from the start colour, the filled width, the background
// beyond it and at the ends of the range.
#include <gtest/gtest.h>

#include <QImage>

#include "GradientProgress.h"

using kvlapp::CGradientProgressCtrl;

namespace {
QImage Paint(CGradientProgressCtrl& bar)
{
    return bar.grab().toImage();
}

QColor Background(const CGradientProgressCtrl& bar)
{
    return bar.palette().color(QPalette::Button);
}
} // namespace

TEST(GradientProgress, PaintsBandsUpToThePositionAndTheBackgroundBeyond)
{
    CGradientProgressCtrl bar;
    bar.resize(416, 20);
    struct Case {
        int upper, position;
        int x;
        QColor expected; // invalid: the background
    } cases[] = {
        {100, 50, 0, QColor(255, 215, 0)},     // band 0: the start colour
        {100, 50, 208, QColor(159, 219, 104)}, // band 104, the last drawn, ends at 210
        {100, 50, 210, QColor()},
        {100, 50, 415, QColor()},
        {1000, 999, 415, QColor(64, 223, 207)}, // band 207
        {100, 0, 0, QColor()},                  // at the ends of the range: background only
        {100, 100, 200, QColor()},
    };
    for (const Case& c : cases) {
        bar.SetRange(0, c.upper);
        bar.SetPos(c.position);
        const QColor expected = c.expected.isValid() ? c.expected : Background(bar);
        EXPECT_EQ(Paint(bar).pixelColor(c.x, 10), expected) << c.position << "/" << c.upper << " at " << c.x;
    }
}

TEST(GradientProgress, StepsByItsStepAndDrawsItsTextCentred)
{
    CGradientProgressCtrl bar;
    bar.resize(416, 20);
    bar.SetRange(0, 100);
    bar.SetStep(1);
    bar.SetPos(10);
    bar.StepIt();
    EXPECT_EQ(bar.Pos(), 11);
    bar.SetStep(95);
    bar.StepIt();
    EXPECT_EQ(bar.Pos(), 106); // not wrapped at the upper bound
    bar.SetPos(0);
    const QImage plain = Paint(bar);
    bar.SetText("FILE.KVL");
    const QImage text = Paint(bar);
    // The text is purple, near the middle, and leaves the ends alone.
    int purple = 0;
    for (int x = 150; x < 266; ++x)
        for (int y = 0; y < 20; ++y)
            if (text.pixelColor(x, y) != plain.pixelColor(x, y))
                ++purple;
    EXPECT_GT(purple, 20);
    EXPECT_EQ(text.pixelColor(5, 10), plain.pixelColor(5, 10));
    EXPECT_EQ(text.pixelColor(410, 10), plain.pixelColor(410, 10));
}
