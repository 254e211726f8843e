#include "sound/soundout.h"

bool CSoundOut::init(void*) { return false; }
void CSoundOut::stop() {}
