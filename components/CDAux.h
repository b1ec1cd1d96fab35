#pragma once
// TCDAux: finds the CD audio line among the auxiliary devices, by the word "CD" anywhere in
// a device's name (any case; the lowest number wins). The search runs once, at
// construction.

#include "components/MyAuxVolume.h"

class TCDAux : public TAuxFinder {
public:
    TCDAux(const platform::AuxDevices& devices, QObject* owner) : TAuxFinder(devices, QStringLiteral("CD"), owner) {}
};
