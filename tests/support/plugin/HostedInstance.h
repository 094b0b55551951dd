// A plug-in instance made as a host makes it, without an editor, answered by a recording host.
#pragma once

#include "plugin/Obelv.h"
#include "tools/vsthost/RecordingHost.h"

#include <memory>

namespace obel::test {

// The stereo build's instance; `host` answers its calls, from its construction on, and outlives it.
inline std::unique_ptr<Obelv> makeHostedInstance(vsthost::RecordingHost& host) {
    vsthost::RecordingHost::LoadingScope scope(host);
    auto instance = std::make_unique<Obelv>(&vsthost::RecordingHost::callback, kStereoVariant, nullptr);
    host.attach(instance->getAeffect());
    return instance;
}

}  // namespace obel::test
