// The main dialog's progress bar: colour bands from gold to turquoise up to the position, the rest in the
// background colour, and one line of text centred over it. Qt double-buffers widget painting, so the bar
// draws straight onto its painter without a flicker.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace kvlapp {

class CGradientProgressCtrl : public QWidget {
public:
    explicit CGradientProgressCtrl(QWidget* parent = nullptr);

    void SetRange(int lower, int upper);
    void SetPos(int position);
    void SetStep(int step);
    // Adds the step to the position; the position is not wrapped at the upper bound.
    void StepIt();
    void SetText(const QString& text);

    int Pos() const { return position_; }
    const QString& Text() const { return text_; }
    // Called after every change of position or text (for observers of a run).
    void SetObserver(std::function<void(int position, const QString& text)> observer)
    {
        observer_ = std::move(observer);
    }

    // Colours as 0x00BBGGRR.
    static constexpr uint32_t kStartColour = 0x00D7FF;
    static constexpr uint32_t kEndColour = 0xD0E040;
    static constexpr uint32_t kTextColour = 0x800080;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Changed();
    void DrawGradient(class QPainter& painter, const QRect& client, int filledWidth);

    int lower_ = 0;
    int upper_ = 100;
    int step_ = 10;
    int position_ = 0;
    QColor background_;
    QString text_;
    std::function<void(int, const QString&)> observer_;
};

} // namespace kvlapp
