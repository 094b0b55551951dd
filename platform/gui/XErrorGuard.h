// What an X error of one of the plug-in's own windows does to a host that left Xlib's handler.
#pragma once

namespace obel {

// Xlib's default error handler ends the process at the first X error, and a host without a toolkit
// leaves it in place. The plug-in's windows live on JUCE's connection, where a request may name a
// window that has just gone (the host destroyed the window the editor sat in, a window manager's
// frame went with a closed window): an error the plug-in cannot avoid, which must not end the host.
//
// Each plug-in file of ours carries its own JUCE with a connection of its own, while the process
// has one libX11 and one handler: one guard serves every file, of this version or another (an
// upgraded file beside an older one). startXErrorGuard, on the message thread once JUCE has
// connected to the display: when the process still has Xlib's default handler, installs this file's
// handler; when a file of ours (this one or another) has its handler installed, in place or under a
// handler the host set since (which may hand its errors on to ours), adds JUCE's connection to those
// that guard guards. Where a file of ours has a guard this file cannot join (its join refused, or
// its version tells not whether its handler is installed under the host's), this file's handler goes
// over the one in place and hands it every error but those it passes over. The handler passes over
// BadWindow, BadDrawable and BadGC errors (a window gone before its first paint leaves its graphics
// context unmade) of the connections it guards (one line on stderr, the first time) and hands every
// other error to the handler it went over, or Xlib's. Where it went over Xlib's, it also passes
// over those errors met by a call of a plug-in file of ours whose connection no guard holds (a file
// of a version with the table of layout 1 alone joins no guard under a handler the host set over
// ours, and that handler hands the errors of its connection on to ours), as far as it can tell that
// call: it walks this thread's stack back from itself through the handlers that handed the error on
// and libX11's frames to the caller, which needs unwind tables (.eh_frame) in every one of them. A
// host's handler built without them (or a stack the unwinder cannot follow otherwise) ends the walk,
// and such an error then goes on to Xlib's handler, which ends the process. A handler the host
// installed, before or after, is left alone otherwise. stopXErrorGuard, on the message thread once
// JUCE has closed its connection (the last errors of its windows come as it closes): takes the
// connection out; with the last one out, puts back the handler ours went over if ours is still the
// process's. A file whose handler was installed once stays loaded until the process ends: a handler
// the host set after ours holds ours as the one to hand errors on to, and may call it after the
// host has unloaded the plug-in.
void startXErrorGuard();
void stopXErrorGuard();

}  // namespace obel
