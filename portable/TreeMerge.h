#pragma once
// Putting what a folder holds into another folder entry by entry, over what is there: how an
// archive unpacked beside a folder joins it once it was accepted whole.
//
// Before anything moves, every entry of the tree is checked against the entry of its name in the
// target (names resolved beneath the target, as ContainedPath resolves them), and the merge is
// refused, nothing moved, when
//   - a folder of the tree meets a file there, or a link that leads to no folder beneath the
//     target (ENOTDIR, or the error of following it: EXDEV for one that leads out);
//   - a file or link of the tree meets a folder (EISDIR);
//   - the tree holds a link and one of its folders meets a link (ENOTDIR): each link of the tree
//     was checked where it lay in the tree, so the folders it lies in and leads through must be
//     the very folders of the target, not somewhere a link of the target leads.
// Then each folder missing in the target is made, each file moved into place over the file or
// link of its name (one rename; across file systems a copy beside it renamed into place), and
// each link made anew where it belongs (ContainedPath::createSymbolicLink: one that would lead
// out of the target is refused) over what stood there. A failure on the way (a full disk) stops
// the merge: what moved before stays, each file whole. What is left in `from` is the caller's.
//
// Errors are errno values in the generic category. Nothing else may change either tree meanwhile.

#include <filesystem>
#include <system_error>

namespace platform {

std::error_code mergeTreeInto(const std::filesystem::path& from, const std::filesystem::path& into);

} // namespace platform
