#include "input/keyboard.h"
