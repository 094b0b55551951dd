// What an X error of one of the plug-in's own windows does to a host that left Xlib's handler.
#pragma once

namespace obel {

// Xlib's default error handler ends the process at the first X error, and a host without a toolkit
// leaves it in place. The plug-in's windows live on JUCE's connection, where a request may name a
// window that has just gone (the host destroyed the window the editor sat in, a window manager's
// frame went with a closed window): an error the plug-in cannot avoid, which must not end the host.
//
// startXErrorGuard, on the message thread once JUCE has connected to the display: when the process
// still has Xlib's default handler, installs one that passes over BadWindow and BadDrawable errors
// of JUCE's connection (one line on stderr, the first time) and hands every other error, and every
// error of another connection, to Xlib's handler as before. A handler the host installed, before or
// after, is left alone. stopXErrorGuard, on the message thread once JUCE has closed its connection
// (the last errors of its windows come as it closes): puts Xlib's handler back if ours is still the
// process's, so that nothing points into the plug-in file once it is unloaded.
void startXErrorGuard();
void stopXErrorGuard();

}  // namespace obel
