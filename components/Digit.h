#pragma once
// One seven-segment LED numeral in a 5 x 9 cell. Only the lit segments are
// drawn, so whatever the parent shows behind stands for the unlit ones.

#include "components/Colour.h"

#include <QWidget>

class TDigit : public QWidget {
    Q_OBJECT
public:
    explicit TDigit(QWidget* parent);

    quint8 Value() const { return FValue; }
    // 0..9 show a numeral; any other value shows nothing.
    void SetValue(quint8 Value);
    TColor color() const { return Fcolor; }
    void Setcolor(TColor Value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    quint8 FValue = 0;
    TColor Fcolor = 0;
};
