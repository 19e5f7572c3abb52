#pragma once
// The settings store: a stored layer over a registered-defaults layer.
//
// - Registered defaults are kept in memory only; a stored value of the same key always wins.
// - The stored layer lives in one property-list file. Changes take effect in memory at once;
//   a writer thread of the store puts them into the file shortly after (changes that come
//   meanwhile are merged into one write), and flush() or the end of the process writes what is
//   left. Every write replaces the file atomically (temporary file, fsync, rename): a crash
//   leaves the old file or the new one, never a torn one.
// - synchronize() is cheap: it asks for the write and returns; the main thread never waits
//   for the disk.
// - Faults of the file are logged at error level, never silent. Only a file that was read and
//   found to be no property list (or one past the bounds of PlistBounds.h) is moved aside under a
//   name of its own ("<file>.unreadable", "<file>.unreadable.1", …), and the store starts empty.
//   A file that cannot be opened or read (EACCES, EIO, EMFILE, …) is left as it is: the store
//   runs on the values in memory, says so once, and tries again at each read and write until
//   the file reads; then it takes the file's values, those set or removed meanwhile winning.
//   Until then nothing is written over it, and writes fail as below. Something other than a
//   regular file in its place (a FIFO, a folder) is not read (nothing blocks on it). A file that
//   cannot be written is reported once until a write succeeds again, to the log and to the
//   write-failure handler (the layer above tells the user). Temporary files of writes cut short
//   are removed when the store opens.
// - The file is a binary property list, which holds every text whole, control characters
//   included; an XML file of an earlier version is read as well, and the next write gives it
//   the binary form. The file is always one the store reads back whole: set() refuses a key or
//   value the file cannot hold as it is (text that is no UTF-8 or holds a NUL; lists nested past
//   the depth bound; dates outside the format), and a value with which the stored values
//   together would pass the bounds of PlistBounds.h (64 MB, a million values), rather than
//   store it in another form or write a file the next start refuses. setAll() stores many values
//   in one step, all or none, and reserve() holds room for them beforehand. Values an earlier
//   file brought are kept as they were read. Before a write replaces the file, its bytes
//   (BinaryPlistWriter.h) are read back: a value that does not come back the same is left out
//   of the file (and logged) rather than cost the others.
// - Typed reads yield nothing for a missing key and for a value of another type.
// - Safe from any thread. The destructor writes what is pending and waits for the writer.

#include "portable/PlistSerialization.h"
#include "portable/PlistValue.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {

class Queue;

class SettingsStore {
public:
    // A store kept in `file`; what the file holds is loaded now. With an empty path the store
    // keeps its values in memory alone: nothing is read or written, and flush() says false
    // whenever values wait for a write (the failure is not reported).
    explicit SettingsStore(std::filesystem::path file);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The file of the standard store of the application `bundleIdentifier`: "<bundle id>.plist"
    // in the configuration home's folder of the bundle identifier. The composition root builds
    // the shared store with it.
    static std::filesystem::path standardFile(const std::string& bundleIdentifier);

    // Adds `defaults` to the registered layer (later registrations win per key).
    void registerDefaults(const PlistDict& defaults);

    std::optional<PlistValue> object(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<double> real(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<PlistDate> date(const std::string& key) const;
    std::optional<PlistData> data(const std::string& key) const;
    std::optional<PlistArray> array(const std::string& key) const;
    std::optional<PlistDict> dictionary(const std::string& key) const;
    // A list whose elements are all text.
    std::optional<std::vector<std::string>> stringArray(const std::string& key) const;

    // Stores `value` under `key`; false (logged, nothing changed) when the file could not hold
    // them as they are (canStore()) or the stored values would pass the bounds with it.
    bool set(const std::string& key, PlistValue value);
    // True when the file can hold `value` under `key` as they are (set() also keeps the bounds
    // of all stored values together).
    static bool canStore(const std::string& key, const PlistValue& value);
    // Stores every entry of `values` in one step, or none: false (logged, nothing changed) when
    // the file could not hold one of them as it is (canStore()), or when the stored values, less
    // those of the keys `values` names, would pass the bounds with them. Room held (reserve())
    // does not count against them: it is held for this.
    bool setAll(const PlistDict& values);

    // Room in the bounds held for values about to be stored with setAll(), so that what is set
    // meanwhile can't take it: while a reservation lasts, set() keeps the stored values and the
    // reserved ones together within the bounds (counting the reserved whole, also where they
    // will replace a stored value). Released when it goes; it must not outlive its store.
    class Reservation {
    public:
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&&) = delete;
        ~Reservation();

    private:
        friend class SettingsStore;
        Reservation(SettingsStore& store, const PlistFootprint& footprint);

        SettingsStore* store_;
        PlistFootprint footprint_;
    };
    // Room for `values` when setAll(values) could store them now; nothing (logged) when it could
    // not. Their footprints are counted, nothing of them is copied.
    std::optional<Reservation> reserve(const PlistDict& values);

    // Stores without the check of set(), as a value an earlier file brought would be.
    void setUncheckedForTesting(const std::string& key, PlistValue value);
    // While `fail` holds, every write fails as one the disk refuses would (nothing is written).
    void failWritesForTesting(bool fail) { writesFailForTesting_ = fail; }
    // Removes the stored value of `key`; a registered default shows again.
    void remove(const std::string& key);
    // Removes the stored value of `key` only while it is the text `text`, in one step with the
    // test; true when it was removed.
    bool removeIfText(const std::string& key, const std::string& text);
    // Removes every stored value at once; the registered defaults stay.
    void removeAll();

    // Every key of both layers, sorted.
    std::vector<std::string> allKeys() const;
    // Both layers merged, stored values winning.
    PlistDict dictionaryRepresentation() const;

    // Asks for every change made so far to be written soon, off the calling thread, and returns
    // at once. False when the last write failed (the change stays in memory and is tried again).
    bool synchronize();
    // Writes the stored layer now and waits for it; false when it could not be written. Every
    // value set before the call is in the file when it returns true. Runs at exit.
    bool flush();

    const std::filesystem::path& file() const { return file_; }

    // Runs `handler` each time writes begin to fail (a failed write after a success or after
    // none), on the thread that wrote, outside the store's locks; at once when the last write
    // failed. Replaces the handler set before; an empty one sets none. The handler must not
    // call back into the store's writes (flush()).
    void setWriteFailureHandler(std::function<void()> handler);

private:
    // Stored values are shared with the writer's snapshot: taking one copies no value. Each
    // keeps what it counts against the file's bounds.
    struct StoredValue {
        std::shared_ptr<const PlistValue> value;
        PlistFootprint footprint;
    };
    using StoredValues = std::map<std::string, StoredValue>;
    enum class Bounds { kept, ignored };

    // Stores `value`, whose entry counts `footprint`; false when the file would pass its
    // bounds (and bounds are kept).
    bool put(const std::string& key, PlistValue value, const PlistFootprint& footprint, Bounds bounds);
    // What each entry of `values` counts, in their order; nothing (logged) when the file could
    // not hold one of them as it is.
    static std::optional<std::vector<PlistFootprint>> entryFootprints(const PlistDict& values);
    // What the file counts once `values`, whose entries count `footprints`, are stored; with
    // mutex_ held.
    PlistFootprint footprintWithLocked(const PlistDict& values, const std::vector<PlistFootprint>& footprints) const;

    // Reads the file into the stored layer unless it was read already; with mutex_ held.
    void readFileLocked() const;
    void changed();
    void reportWrite(bool written);

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    PlistDict registered_;
    // The file is read when the store opens, and when that fails, at each read or write until
    // it succeeds: the stored layer takes the file's values then.
    mutable StoredValues stored_;
    mutable PlistFootprint footprint_;  // of the file the stored layer makes
    PlistFootprint reserved_;           // of the values reservations hold room for
    mutable bool fileRead_ = false;
    mutable bool readFailureLogged_ = false;
    // Removed while the file was not read: keys, or everything.
    mutable std::set<std::string> removedUnread_;
    mutable bool clearedUnread_ = false;
    std::uint64_t generation_ = 0;       // bumped by every change
    std::uint64_t savedGeneration_ = 0;  // the generation the file holds
    std::mutex writeMutex_;              // one writer at a time, in order
    std::atomic<bool> writeScheduled_{false};
    std::atomic<bool> lastWriteFailed_{false};
    std::atomic<bool> writesFailForTesting_{false};
    std::atomic<std::int64_t> lastWrite_{0};  // steady-clock ticks when the last write began
    std::mutex handlerMutex_;
    std::function<void()> writeFailureHandler_;
    std::shared_ptr<Queue> writer_;
};

} // namespace platform
