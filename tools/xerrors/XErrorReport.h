// X errors reported and counted, never fatal, as hosts do (Xlib's own handler would end the process
// at the first). Shared by the test hosts that open windows.
#pragma once

namespace obel::xerrors {

// From now on every X error of the process is written to stderr and counted.
void reportXErrors();
// The same, and each error is then handed to the handler this one replaced, as a host does that sets
// its handler over a toolkit's (Xlib's own ends the process).
void reportXErrorsAndChain();
// X errors reported so far.
int reportedXErrors();

}  // namespace obel::xerrors
