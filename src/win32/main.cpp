/*
 * Enters the program through win32::run, whose result becomes the process's exit code.
 */
#include "win32host.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    return win32::run(instance);
}
