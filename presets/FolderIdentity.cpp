// The identity of a folder on the disk.
#include "presets/FolderIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace obel {

FolderIdentity folderIdentityOf(const std::string& fullPath) {
    FolderIdentity identity;
    struct statx info {};
    // Flags 0 follow a final link, so a linked bank yields its target; a failed call, an
    // unreported inode or a non-folder returns the unknown identity.
    if (fullPath.empty() || ::statx(AT_FDCWD, fullPath.c_str(), 0, STATX_TYPE | STATX_INO | STATX_BTIME, &info) != 0 ||
        (info.stx_mask & STATX_INO) == 0 || !S_ISDIR(info.stx_mode))
        return identity;
    // Major in the high 32 bits, minor in the low: major 8, minor 1 gives 0x0000000800000001.
    identity.device = (static_cast<std::uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor;
    identity.inode = info.stx_ino;
    // Without a reported birth time, equality rests on device and inode alone.
    identity.hasBirth = (info.stx_mask & STATX_BTIME) != 0;
    if (identity.hasBirth) {
        identity.bornSeconds = info.stx_btime.tv_sec;
        identity.bornNanoseconds = info.stx_btime.tv_nsec;
    }
    identity.known = true;
    return identity;
}

}  // namespace obel
