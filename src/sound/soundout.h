// CSoundOut: the sound output's lead bookkeeping over the host audio stream.
#pragma once

class CSoundOut {
public:
    bool init(void* window);
    void stop();
};

extern CSoundOut soundOut;
