/*
 * Keeps a progress bar's bounds, step, position and text, and paints it. Each setter except
 * SetStep goes through Changed, which asks for a repaint and passes the new position and text to
 * any observer. paintEvent fills the whole widget with the background while the position is at or
 * outside the bounds; otherwise it hands the filled width to DrawGradient, then draws the text
 * centred on top.
 */
#include "GradientProgress.h"

#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kvlapp {

namespace {
QColor FromColourRef(uint32_t c)
{
    // Red is the low byte: kStartColour 0x00D7FF gives red 255, green 215, blue 0.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

int Channel(uint32_t c, int shift)
{
    return static_cast<int>((c >> shift) & 0xFF);
}
} // namespace

CGradientProgressCtrl::CGradientProgressCtrl(QWidget* parent) : QWidget(parent)
{
    background_ = palette().color(QPalette::Button);
    // Every paint covers the whole rectangle, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(20);
}

void CGradientProgressCtrl::SetRange(int lower, int upper)
{
    lower_ = lower;
    upper_ = upper;
    // A new range starts the bar empty.
    position_ = lower;
    Changed();
}

void CGradientProgressCtrl::SetPos(int position)
{
    position_ = position;
    Changed();
}

void CGradientProgressCtrl::SetStep(int step)
{
    step_ = step;
}

void CGradientProgressCtrl::StepIt()
{
    position_ += step_;
    Changed();
}

void CGradientProgressCtrl::SetText(const QString& text)
{
    text_ = text;
    Changed();
}

void CGradientProgressCtrl::Changed()
{
    update();
    if (observer_)
        observer_(position_, text_);
}

void CGradientProgressCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect client = rect();
    // A position equal to either bound also shows only the background.
    if (position_ <= lower_ || position_ >= upper_)
        painter.fillRect(client, background_);
    else {
        const int filled =
            static_cast<int>(static_cast<float>(position_) / static_cast<float>(upper_) * client.width());
        DrawGradient(painter, client, filled);
    }
    if (!text_.isEmpty()) {
        painter.setPen(FromColourRef(kTextColour));
        painter.drawText(client, Qt::AlignCenter | Qt::TextSingleLine, text_);
    }
}

void CGradientProgressCtrl::DrawGradient(QPainter& painter, const QRect& client, int filledWidth)
{
    // One band per step of the channel that changes most: from (255,215,0) to (64,224,208) the
    // steps are -191, 9 and 208, so 208 bands.
    int diff[3], start[3];
    int bands = 0;
    for (int k = 0; k < 3; ++k) {
        start[k] = Channel(kStartColour, 8 * k);
        diff[k] = Channel(kEndColour, 8 * k) - start[k];
        bands = std::max(bands, std::abs(diff[k]));
    }
    // Equal colours would otherwise divide by zero.
    if (bands == 0)
        bands = 1;
    const float bandWidth = static_cast<float>(client.width()) / static_cast<float>(bands);
    for (int i = 0; i < bands; ++i) {
        const int left = static_cast<int>(static_cast<float>(i) * bandWidth);
        const int right = static_cast<int>(static_cast<float>(i + 1) * bandWidth);
        int c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = static_cast<int>(static_cast<float>(start[k]) + static_cast<float>(diff[k]) /
                                                                       static_cast<float>(bands) *
                                                                       static_cast<float>(i)) &
                   0xFF;
        painter.fillRect(QRect(QPoint(left, 0), QPoint(right - 1, client.bottom())),
                         QColor(c[0], c[1], c[2]));
        // The band crossing the filled width is still drawn whole; everything right of it gets the
        // background.
        if (right > filledWidth) {
            painter.fillRect(QRect(QPoint(right, 0), QPoint(client.right(), client.bottom())), background_);
            break;
        }
    }
}

} // namespace kvlapp
