// Chooses the adapter for the kind of plug-in this build hosts.
#include "aaxshim/src/AAXShim_Parameters.h"

IFakeHost* CreateFakeHost(const std::string&, AAXShim_Parameters*, const std::string&)
{
    return nullptr;
}
