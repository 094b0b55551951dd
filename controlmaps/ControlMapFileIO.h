// File helpers shared by the control-map files (JUCE side; include only from .cpp files).
#pragma once

#include "controlmaps/ControlMapContent.h"

#include <juce_core/juce_core.h>

#include <string>

namespace obel {

// Writes `bytes` over `target`, a file of the control folder, in one step: a temporary of its own,
// flushed to the disk, is renamed over it, so that a failed or interrupted write never leaves a
// half-written file in its place. False on any failure.
bool replaceControlFolderFile(const std::string& target, const std::string& bytes);
// Removes the temporaries that writers of the control folder left when they died.
void removeDeadControlFolderWrites(const std::string& folder);

// The bytes of a configuration file for the map (what ControlMap::save writes), and for a content
// (which takes no lock).
std::string controlMapFileText(const ControlMap& map);
std::string controlMapFileText(const ControlMapContent& content);
// The bytes of the configuration file `fileBytes` (as it is now, another process's changes included)
// with the changes from `before` to `after` made on it: each parameter whose control or range differs
// between the two takes its assignment in `after`, or none, and the file takes the id of `after` when
// the id differs; everything else stays as the file has it. False, with the reason in `error`, when
// `fileBytes` is not a control map that a load accepts. Takes no lock.
bool mergedControlMapFileText(const std::string& fileBytes, const ControlMapContent& before,
                              const ControlMapContent& after, std::string& merged, std::string& error);
// ControlMap::load, also giving the bytes of the file it read (so that its parse and a later
// comparison with the file see the same file).
bool loadControlMapFile(ControlMap& map, const std::string& path, std::string& error, std::string& bytes);

// Reads an XML file of the control folder (its path as the system names it) as text, before any
// parsing. Refuses, with the reason in `error`, what is not a regular file, not UTF-8 text, too large,
// or nested too deep for the parser (it descends one call per element level). False also for a
// missing file ("file not found").
bool readXmlFileText(const std::string& path, juce::String& text, std::string& error);
// The same, also giving the bytes read (empty when none).
bool readXmlFileText(const std::string& path, juce::String& text, std::string& error, std::string& bytes);

// Deepest element nesting of an XML text, counted without parsing it (comments, CDATA sections,
// processing instructions, declarations and quoted attribute values do not count).
int xmlNestingDepth(const std::string& text);

}  // namespace obel
