#pragma once

// <windows.h> for the Windows build, without its min/max macros and its rarely used parts (Qt's
// own headers may have asked for the same already).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
