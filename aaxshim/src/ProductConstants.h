// Constants of the product the shim presents and hosts. Their values are build data: each shim
// target is generated with its own set (see aaxshim/CMakeLists.txt).
#pragma once

#include "platform/aax/AAX_Types.h"

extern const char* const VST_PLUGIN_NAME;     // effect and package name, hosted file stem, MIDI node names
extern const char* const cBundleID;           // AAX effect id
extern const char* const cFileExtension;      // kind of hosted plug-in: "vst" (VST2) or "vst3"
extern const char* const cGitRevision;        // seven hexadecimal digits of the source revision
extern const char* const cWrapperVersion;     // the shim's own version
extern const char* const cMakerName;          // AAX manufacturer; the vendor the hosted plug-in must state
extern const AAX_CTypeID cManufacturerID;     // AAX manufacturer id
extern const AAX_CTypeID cWrapper_ProductID;  // AAX product id; the unique id the hosted plug-in must have
