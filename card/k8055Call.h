#pragma once

// The calling convention of the card's driver library: stdcall on 32-bit Windows, the
// platform's only convention everywhere else.
#if defined(_WIN32) && !defined(_WIN64)
#define K8055_CALL __stdcall
#else
#define K8055_CALL
#endif
