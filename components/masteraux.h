#pragma once
// TMasterAux: finds the master output among the auxiliary devices, by the word "MASTER" anywhere in
// a device's name (any case; the lowest number wins). The search runs once, at
// construction.

#include "components/MyAuxVolume.h"

class TMasterAux : public TAuxFinder {
public:
    TMasterAux(const platform::AuxDevices& devices, QObject* owner)
        : TAuxFinder(devices, QStringLiteral("MASTER"), owner)
    {
    }
};
