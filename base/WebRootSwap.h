#pragma once
// Replacing the web root with a complete fresh folder so that, whatever moment the process or
// the machine stops at, the web root is either the complete old one or the complete new one:
//
//   1. what the fresh folder holds is flushed to disk (syncfs on its file system);
//   2. the fresh folder and the web root are exchanged in one step (renameat2 with
//      RENAME_EXCHANGE), and the folder holding both is synced: the old root now lies where the
//      fresh one was;
//   3. `committed` runs (the new version's settings go in there, base/WebRoot.h);
//   4. the old root is deleted.
//
// A file system that can't exchange gets two renames instead: the old root aside (the web
// root's path with "-old" appended), the fresh folder into place. Between them no web root
// exists; `recover` (run at start-up, before anything looks at the web root) renames the one
// aside back, or deletes it when a web root stands again. A failure of the second rename puts
// the old one back at once.
//
// Any thread, but only one swap or recovery of the same web root at a time (base/WebRoot.h
// runs them all on its queue).

#include <filesystem>
#include <functional>
#include <system_error>

// Removes the tree at `path`; one that can't be removed is moved into the folder `trash` (made
// when missing, on the same file system) under a name of its own, so that it stands in no
// later install's way. Logged.
void discardTree(const std::filesystem::path& path, const std::filesystem::path& trash);

class WebRootSwap {
public:
    explicit WebRootSwap(std::filesystem::path webRoot);

    // Where the old web root lies between the two renames of a file system that can't exchange.
    std::filesystem::path asidePath() const;
    // Where what can't be deleted goes: the web root's path with ".trash".
    std::filesystem::path trashPath() const;

    // Puts the folder `fresh` in place of the web root (a missing web root is simply filled).
    // On success `fresh` is gone and the old web root deleted; a failure to delete it is logged
    // only (the next install or start removes it). On failure nothing changed (or the old root
    // is back in place) and `fresh` stays where it was; the error of the step that failed.
    std::error_code replaceWith(const std::filesystem::path& fresh,
                                const std::function<void()>& committed = {}) const;

    // Finishes what two renames cut short left: a web root that is missing while the old one
    // lies aside is renamed back; a folder aside next to a web root is deleted (or put into the
    // trash). Failures are logged.
    void recover() const;

    // The next replaceWith fails at its exchange with `error`, as a file system that refuses it
    // would, before anything changed.
    static void failNextReplaceForTesting(std::error_code error);
    // Makes replaceWith take the two renames, as on a file system that can't exchange.
    static void refuseExchangeForTesting(bool refuse);

private:
    std::error_code renameIntoPlace(const std::filesystem::path& fresh, bool hadWebRoot) const;

    std::filesystem::path webRoot_;
};
