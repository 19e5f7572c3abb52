#pragma once
// What belongs to a web root's version besides its files: the settings its "info.plist"
// brings, the lazy-load list its manifest left, and the key that decrypted its package, which
// is spent once the version is in place. A record of it is written beside the web root before
// the new root is swapped in, so a process that ends between the swap and the import leaves
// the version for the next start to apply (base/WebRoot.h).
//
// The record is a binary property list naming the folder it belongs to by device and inode,
// which a rename keeps: a record whose folder is the live root is applied, any other dropped.
// It goes only once the version's settings are on disk; until then every start applies it
// again. A record also carries a token of its own that applying it stores among the settings,
// so a start can tell that a later write of this run put them on disk after all (then it is
// not applied again: what was stored since stays).

#include "portable/PlistValue.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

struct WebRootVersion {
    // Text entries stored as settings; none for a root without settings of its own.
    platform::PlistDict settings;
    // Replaces the stored lazy-load list; nothing keeps the stored one.
    std::optional<std::vector<std::string>> lazyLoadList;
    // "ZIPSECRET" is removed while it still holds this key; empty: no key was spent.
    std::string spentKey;
    // Every stored setting goes first (the reset to the installed state); the registered
    // defaults stay.
    bool clearsSettings = false;
    // The token of the record this version is written in, new for each record (none: no record).
    std::string recordToken = {};

    bool empty() const { return !clearsSettings && settings.empty() && !lazyLoadList && spentKey.empty(); }

    // Stores the version in the settings, its record's token last, and writes them to disk.
    // True once they are on disk; false when the disk refused them: the values are in memory
    // (this run works on them) and the store writes them with its next write. Any thread.
    bool apply() const;
};

// Writes the record of `version` for the folder `root` at `record`, durably (the file and its
// folder synced) and replacing any earlier one.
std::error_code writeVersionRecord(const std::filesystem::path& record, const std::filesystem::path& root,
                                   const WebRootVersion& version);

// Applies the record at `record` when `webRoot` is the folder it names and the settings do not
// hold its token already, then removes it once the settings are on disk; while the disk refuses
// them, the record stays and the next start applies it again. A record of another folder, or
// one that is no record (not a property list, no folder named), is removed unapplied. One that
// can't be read now (an I/O error, no descriptor left) stays for the next start. No record:
// nothing.
void recoverVersionRecord(const std::filesystem::path& record, const std::filesystem::path& webRoot);
