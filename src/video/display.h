// CDisplay: the VIC-II cycle engine and painters on top of the presenter.
#pragma once
#include "host/presenter.h"

#include <cstdint>

class CDisplay : public CPresenter {
public:
    void vicCycle();
};

extern CDisplay display;
