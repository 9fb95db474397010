#pragma once
// The framework class the plug-in object sits on.
//
// A plug-in build for a host interface names its wrapper class (itself built
// on IPlugBase) with two compile definitions, which voxtrel_add_plugin_variant
// in plugin/CMakeLists.txt sets:
//   VOXTREL_PLUG_BASE_HEADER  the wrapper's header, as a quoted include path
//   VOXTREL_PLUG_BASE         the wrapper class
// The wrapper's constructor takes (const IPlugConfig&, const IPlugInstanceInfo&).
// Without them the plug-in sits on IPlugBase itself, as the headless host, the
// tests and the tools use it.
//
// Threads: a compile-time choice only; the chosen class's own rules hold.

#if defined(VOXTREL_PLUG_BASE_HEADER) && defined(VOXTREL_PLUG_BASE)
#include VOXTREL_PLUG_BASE_HEADER
using VoxtrelPlugBase = VOXTREL_PLUG_BASE;
#else
#include "framework/IPlugBase.h"
using VoxtrelPlugBase = IPlugBase;
#endif
