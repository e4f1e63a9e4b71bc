// <windows.h> as every Windows-only file includes it: without the min and
// max macros, which clash with the standard library, and without the
// rarely used parts of the API.
#pragma once
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
