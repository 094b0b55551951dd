// Compiled into every JUCE module we build (cmake/Juce.cmake), ahead of JUCE's own code.
//
// JUCE's ChildProcess reads a child's output through a FILE that it makes with fdopen(3) over the
// pipe's descriptor, and at its end closes the FILE and then the descriptor again: one number closed
// twice. JUCE's X11 desktop runs such children inside the host (gsettings and dconf, for the theme
// and the scale, wherever the desktop publishes neither), and between the two closes another thread
// may have been given that number by an open of its own (a host's file, a file of the library being
// written, a folder being removed), which the second close then takes from under it.
//
// JUCE calls fdopen unqualified from within its namespace, so the declaration below is the one its
// call finds: it gives the FILE a descriptor of its own, which the FILE's close closes, while JUCE's
// own close closes the pipe's; each once. Nothing outside JUCE's namespace is touched.
#pragma once

#include <cstdio>

namespace juce {

FILE* fdopen(int descriptor, const char* mode);

}  // namespace juce
