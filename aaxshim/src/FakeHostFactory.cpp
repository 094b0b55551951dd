// Chooses the adapter for the kind of plug-in this build hosts.
#include "aaxshim/src/AAXShim_Parameters.h"
#include "aaxshim/src/vst2/CFakeHostVST2.h"
#include "aaxshim/src/vst3/CFakeHostVST3.h"

IFakeHost* CreateFakeHost(const std::string& kind, AAXShim_Parameters* owner, const std::string& path) {
    if (kind == "vst") return new CFakeHostVST2(owner, path);
    if (kind == "vst3") return new CFakeHostVST3(owner, path);
    return nullptr;
}
