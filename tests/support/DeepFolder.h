#pragma once
// Folders nested deeper than any path can name: made and measured one level at a time through
// descriptors (mkdirat/openat), so neither the depth nor the path length limit them.

#include <filesystem>
#include <string>

namespace testsupport {

// Makes a chain of `depth` folders named `name` below `parent` (which must exist), the last one
// holding a file "bottom.txt" with `bottom` in it. Throws when a level can't be made.
void makeDeepFolder(const std::filesystem::path& parent, const std::string& name, int depth,
                    const std::string& bottom = "bottom");

// How many levels of folders named `name` follow each other below `parent` (0 when there is
// none), and what the deepest one's "bottom.txt" holds ("" when it has none).
struct DeepFolderFound {
    int depth = 0;
    std::string bottom;
};
DeepFolderFound measureDeepFolder(const std::filesystem::path& parent, const std::string& name);

// The number of descriptors this process has open.
int openDescriptorCount();

} // namespace testsupport
