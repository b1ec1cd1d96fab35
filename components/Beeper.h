#pragma once
// The readout's colon: two dots, each one pixel wide and two high, that the
// owner switches on and off. Off, nothing is drawn and the parent shows.

#include "components/Colour.h"

#include <QWidget>

class TBeeper : public QWidget {
    Q_OBJECT
public:
    explicit TBeeper(QWidget* parent);

    bool active() const { return Factive; }
    void Setactive(bool Value);
    TColor color() const { return Fcolor; }
    void Setcolor(TColor Value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TColor Fcolor = 0;
    bool Factive = false;
};
