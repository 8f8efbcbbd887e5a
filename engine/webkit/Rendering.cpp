/*
 * Scans a device folder for any entry whose name starts with renderD; a folder that cannot be
 * opened counts as having none.
 */
#include "Rendering.h"

#include <dirent.h>

#include <cstring>

namespace selvara::webkit {

bool HasRenderNode(const std::string& deviceFolder) {
    DIR* dir = opendir(deviceFolder.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        // Only the prefix is compared, so renderD128 or renderD129 each count.
        if (std::strncmp(entry->d_name, "renderD", 7) == 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace selvara::webkit
