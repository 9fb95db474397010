#pragma once
// The plug-in's version, 1.2.0, in the form hosts read (IPlugConfig's
// vendorVersion): the major number from bit 16 up, the minor in bits 8-15,
// the patch in bits 0-7. The VST 2.4 interface reports it as 10200; the tools
// print it for --version. (The preset and scene files' header holds the
// version of their format, 1.0.0, not this one.)

#include <cstdint>

constexpr int32_t kVoxtrelVersion = 0x10200;
