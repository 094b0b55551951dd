// The instrument base with what the Sound MAP reaches: for now the process lock.
#pragma once

#include "plugin/ProcessLock.h"
#include "plugin/VstInstInterface.h"

namespace obel
{

// The Sound MAP support (SoundMapSupportImpl) joins as the second base here; until then this
// layer holds the process lock that preset loaders and the Sound MAP raise.
class VstInstInterfaceWithSoundMap : public VstInstInterface
{
public:
    explicit VstInstInterfaceWithSoundMap (const char* instrumentName) : VstInstInterface (instrumentName) {}

    // Any thread.
    ProcessLockImpl& getProcessLock() { return processLock; }

protected:
    ProcessLockImpl processLock;
};

} // namespace obel
