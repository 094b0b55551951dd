// File helper shared by the control-map files (JUCE side; include only from .cpp files).
#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace obel {

// Writes `text` to a temporary file beside `target` and renames it over `target`, so a failed or
// interrupted write never leaves a half-written file in its place. False on any failure.
bool writeTextFileReplacing(const juce::File& target, const juce::String& text);

// Reads an XML file of the control folder as text, before any parsing. Refuses, with the reason in
// `error`, what is not a regular file, not UTF-8 text, too large, or nested too deep for the parser
// (it descends one call per element level). False also for a missing file ("file not found").
bool readXmlFileText(const juce::File& file, juce::String& text, std::string& error);

// Deepest element nesting of an XML text, counted without parsing it (comments, CDATA sections,
// processing instructions, declarations and quoted attribute values do not count).
int xmlNestingDepth(const std::string& text);

}  // namespace obel
