/*
 * Keeps settings in two layers in memory, registered defaults and a stored layer, and mirrors the
 * stored layer into one binary property-list file. Every change takes mutex_, moves footprint_ by
 * the entry's counted size and bumps generation_; changed() then schedules one delayed flush() on
 * the serial writer queue. flush() snapshots the shared values under mutex_, builds and checks the
 * bytes outside it, writes the file atomically and records the generation saved. Most reads and
 * writes start with readFileLocked(), so a file unreadable at construction is merged in once it
 * reads, keeping the values changed meanwhile.
 */
#include "portable/SettingsStore.h"

#include "logger/Logger.h"
#include "portable/DescriptorIO.h"
#include "portable/Dispatch.h"
#include "portable/FileRead.h"
#include "portable/FileManager.h"
#include "portable/Paths.h"
#include "portable/PlistSerialization.h"
#include "portable/UTF8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace fs = std::filesystem;

namespace platform {
namespace {

// Two writes start at least this far apart, so a stream of changes makes few writes.
constexpr std::chrono::milliseconds kWriteInterval{100};

// Raw steady-clock ticks fit the atomic lastWrite_; changed() turns a difference back into a
// steady_clock::duration, so both sides use the same unit.
std::int64_t ticksNow()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

// What an entry of the file's root dictionary counts: its key and its value.
PlistFootprint entryFootprint(const std::string& key, const PlistValue& value)
{
    // The key counts as a text value of its own, beside its value.
    PlistFootprint footprint = binaryFootprint(PlistValue(key));
    footprint += binaryFootprint(value);
    return footprint;
}

// The file with no entry: its root dictionary, header and trailer.
PlistFootprint emptyFileFootprint()
{
    PlistFootprint footprint = binaryFootprint(PlistValue(PlistDict{}));
    // The bare dictionary's footprint plus the fixed frame bytes; footprint_ starts here and each
    // entry adds onto it.
    footprint.bytes += kBinaryPlistFrameBytes;
    return footprint;
}

// The file's bytes for `entries` (keys ascending), written from where the values lie and
// checked to read back as them. A value that does not come back the same (set() lets none in,
// but one an earlier file brought may do) is left out and logged; nothing when even then the
// bytes would not read back.
std::optional<std::string> fileBytes(std::vector<BinaryPlistWriter::Entry> entries)
{
    auto bytes = BinaryPlistWriter::dictionaryBytes(entries);
    // The common case costs one write and one read-back; the filtering below runs only when the
    // whole file fails.
    if (plistHoldsExactly(bytes, entries))
        return bytes;
    // Each entry is tried in a file of its own, so a bad value costs only itself. With n entries,
    // this writes n one-entry files.
    std::erase_if(entries, [](const BinaryPlistWriter::Entry& entry) {
        const std::vector alone{entry};
        if (plistHoldsExactly(BinaryPlistWriter::dictionaryBytes(alone), alone))
            return false;
        LOG_ERROR("Setting " + std::string(entry.first) + " is left out of the settings file: it would not read back as it is");
        return true;
    });
    // Entries that read back alone may still fail together; then nothing comes back and the write
    // fails.
    bytes = BinaryPlistWriter::dictionaryBytes(entries);
    if (plistHoldsExactly(bytes, entries))
        return bytes;
    return std::nullopt;
}

// Moves `file` to the first free name of "<file>.unreadable", "<file>.unreadable.1", …; never
// over an earlier copy.
std::optional<fs::path> keepAside(const fs::path& file)
{
    // At most 1000 names are tried; past them the file stays where it is and nothing comes back.
    for (int n = 0; n < 1000; ++n) {
        // For a file a.plist, n = 0 gives a.plist.unreadable and n = 2 gives a.plist.unreadable.2.
        const fs::path target = file.string() + ".unreadable" + (n ? "." + std::to_string(n) : "");
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        // A file system without the no-replace rename: look first, then rename.
        if (errno == EINVAL && !FileManager::defaultManager().fileExists(target)
            && !FileManager::defaultManager().moveItem(file, target))
            return target;
        // A name in use, or a rename the file system lacks, moves on to the next name; any other
        // failure gives up.
        if (errno != EEXIST && errno != EINVAL)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// footprint_ starts at the empty file's, so entries read from the file add onto it.
SettingsStore::SettingsStore(fs::path file)
    : file_(std::move(file)), footprint_(emptyFileFootprint()), writer_(makeSerialQueue("settings"))
{
    // Marked read, so readFileLocked() never looks at the empty path and flush() reaches its
    // empty-path return.
    if (file_.empty()) {
        fileRead_ = true;
        return;
    }
    // Leftovers of writes cut short go before the file is read.
    if (const auto removed = FileManager::defaultManager().removeStrayTemporaryFiles(file_))
        LOG_INFO("Removed " + std::to_string(removed) + " temporary settings files of interrupted writes");
    std::lock_guard lock(mutex_);
    // Taken like every other call of readFileLocked(), which expects mutex_ held.
    readFileLocked();
}

SettingsStore::~SettingsStore()
{
    flush();
}

void SettingsStore::readFileLocked() const
{
    // A missing, irregular or unreadable file counts as read too; only a failed read leaves
    // fileRead_ false.
    if (fileRead_)
        return;
    // A file past kPlistMaxBytes comes back as tooLarge without its bytes.
    auto file = FileRead::regularFile(file_, kPlistMaxBytes);
    switch (file.outcome) {
    case FileRead::Outcome::failed:
        // Nothing is known of the file: it may hold every value. It is left as it is, and not
        // written, until it can be read.
        if (!readFailureLogged_)
            LOG_ERROR("Settings file " + file_.string() + " cannot be read (" + std::strerror(file.error)
                      + "); running on the values in memory, and the file is not written until it can be read");
        // Logged once per store; fileRead_ stays false, so the next read or write tries again.
        readFailureLogged_ = true;
        return;
    case FileRead::Outcome::missing:
        break;
    case FileRead::Outcome::notRegular:
        LOG_ERROR("Settings file " + file_.string() + " is not a regular file; starting with no stored values");
        break;
    case FileRead::Outcome::tooLarge:
    case FileRead::Outcome::read:
        // A tooLarge file is never parsed: loaded is empty, and it falls to the keep-aside branch
        // below, as a root that is not a dictionary does.
        if (auto loaded = file.outcome == FileRead::Outcome::read ? plistFromBytes(file.bytes) : std::nullopt;
            loaded && loaded->isDict()) {
            // Values set or removed while the file could not be read are newer than the file's.
            for (auto& [key, value] : *loaded->asDict()) {
                // A key already in stored_ was set while the file was unread, and one in
                // removedUnread_ was removed then; clearedUnread_ means removeAll() ran. In each
                // case the file's value is older and is skipped.
                if (clearedUnread_ || removedUnread_.contains(key) || stored_.contains(key))
                    continue;
                const auto footprint = entryFootprint(key, value);
                footprint_ += footprint;
                // File values are not held to set()'s checks; their footprints add up even past
                // the bounds.
                stored_.emplace(key, StoredValue{std::make_shared<const PlistValue>(std::move(value)), footprint});
            }
            break;
        }
        // Read and found to be no property list within the bounds: kept aside rather than
        // overwritten by the next write.
        const auto kept = keepAside(file_);
        LOG_ERROR("Settings file " + file_.string() + " is unreadable; starting with no stored values; "
                  + (kept ? "kept as " + kept->string() : "it could not be moved aside"));
        break;
    }
    // readFailureLogged_ is set only by a failed read, so this notes the recovery after one.
    if (readFailureLogged_)
        LOG_INFO("Settings file " + file_.string() + " is read now");
    fileRead_ = true;
    // These records served only this merge.
    removedUnread_.clear();
    clearedUnread_ = false;
}

fs::path SettingsStore::standardFile(const std::string& bundleIdentifier)
{
    // For "x.y" this gives configHome()/x.y/x.y.plist.
    return paths::configHome() / bundleIdentifier / (bundleIdentifier + ".plist");
}

void SettingsStore::registerDefaults(const PlistDict& defaults)
{
    std::lock_guard lock(mutex_);
    // Assigned key by key, so a later registration replaces an earlier one's value for the same
    // key.
    for (const auto& [key, value] : defaults)
        registered_[key] = value;
}

std::optional<PlistValue> SettingsStore::object(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    readFileLocked();
    // The stored layer is looked at first, so it wins; the value is copied out of its shared
    // pointer.
    if (auto it = stored_.find(key); it != stored_.end())
        return *it->second.value;
    if (auto it = registered_.find(key); it != registered_.end())
        return it->second;
    return std::nullopt;
}

namespace {

// Get is an accessor of PlistValue that yields a pointer, null for a value of another type; the
// pointee is copied out.
template <class T, class Get>
std::optional<T> typed(const std::optional<PlistValue>& value, Get get)
{
    if (!value)
        return std::nullopt;
    const auto* inner = ((*value).*get)();
    if (!inner)
        return std::nullopt;
    return *inner;
}

} // namespace

std::optional<std::string> SettingsStore::string(const std::string& key) const
{
    return typed<std::string>(object(key), &PlistValue::asString);
}

std::optional<std::int64_t> SettingsStore::integer(const std::string& key) const
{
    return typed<std::int64_t>(object(key), &PlistValue::asInteger);
}

std::optional<double> SettingsStore::real(const std::string& key) const
{
    return typed<double>(object(key), &PlistValue::asReal);
}

std::optional<bool> SettingsStore::boolean(const std::string& key) const
{
    return typed<bool>(object(key), &PlistValue::asBoolean);
}

std::optional<PlistDate> SettingsStore::date(const std::string& key) const
{
    return typed<PlistDate>(object(key), &PlistValue::asDate);
}

std::optional<PlistData> SettingsStore::data(const std::string& key) const
{
    return typed<PlistData>(object(key), &PlistValue::asData);
}

std::optional<PlistArray> SettingsStore::array(const std::string& key) const
{
    // The cast picks the const accessor out of its overloads, to match the const value.
    return typed<PlistArray>(object(key), static_cast<const PlistArray* (PlistValue::*)() const>(&PlistValue::asArray));
}

std::optional<PlistDict> SettingsStore::dictionary(const std::string& key) const
{
    return typed<PlistDict>(object(key), static_cast<const PlistDict* (PlistValue::*)() const>(&PlistValue::asDict));
}

std::optional<std::vector<std::string>> SettingsStore::stringArray(const std::string& key) const
{
    auto value = object(key);
    if (!value)
        return std::nullopt;
    return value->stringArray();
}

bool SettingsStore::canStore(const std::string& key, const PlistValue& value)
{
    // The value stands in the file's root dictionary.
    return isNulFreeUTF8(key) && isWritableAsPlist(value, PlistFormat::Binary, 2);
}

// On success, put() has scheduled the write.
bool SettingsStore::set(const std::string& key, PlistValue value)
{
    // The bounds first: they refuse a value too large to be worth writing out for the test.
    const auto footprint = entryFootprint(key, value);
    if (!footprint.withinBounds() || !canStore(key, value)) {
        LOG_ERROR("Setting " + key + " is not stored: the settings file cannot hold its value as it is");
        return false;
    }
    // put() counts reservations too, so a set() can fail here though canStore() passed.
    if (!put(key, std::move(value), footprint, Bounds::kept)) {
        LOG_ERROR("Setting " + key + " is not stored: with it the settings would pass "
                  + std::to_string(kPlistMaxBytes) + " bytes or " + std::to_string(kPlistMaxValues) + " values");
        return false;
    }
    return true;
}

// Stops at the first entry that fails, so setAll() and reserve() store or reserve nothing for the
// batch.
std::optional<std::vector<PlistFootprint>> SettingsStore::entryFootprints(const PlistDict& values)
{
    std::vector<PlistFootprint> footprints;
    footprints.reserve(values.size());
    for (const auto& [key, value] : values) {
        footprints.push_back(entryFootprint(key, value));
        if (!footprints.back().withinBounds() || !canStore(key, value)) {
            LOG_ERROR("Setting " + key + " is not stored: the settings file cannot hold its value as it is");
            return std::nullopt;
        }
    }
    return footprints;
}

// Walks values in the same order entryFootprints() filled footprints. Example: with footprint_ at
// 100 bytes, replacing key a (10 bytes stored) by 30 bytes and adding b at 20 gives 100 - 10 + 30
// + 20 = 140.
PlistFootprint SettingsStore::footprintWithLocked(const PlistDict& values,
                                                  const std::vector<PlistFootprint>& footprints) const
{
    PlistFootprint total = footprint_;
    auto footprint = footprints.begin();
    for (const auto& [key, value] : values) {
        if (const auto held = stored_.find(key); held != stored_.end())
            total -= held->second.footprint;
        total += *footprint++;
    }
    return total;
}

bool SettingsStore::setAll(const PlistDict& values)
{
    // Nothing to store fits whatever the stored values count (an earlier file may count more).
    if (values.empty())
        return true;
    const auto footprints = entryFootprints(values);
    if (!footprints)
        return false;
    {
        std::lock_guard lock(mutex_);
        // Read first, so the values a late-read file brings count in the total.
        readFileLocked();
        const PlistFootprint total = footprintWithLocked(values, *footprints);
        if (!total.withinBounds()) {
            LOG_ERROR("None of " + std::to_string(values.size()) + " settings is stored: with them the settings would pass "
                      + std::to_string(kPlistMaxBytes) + " bytes or " + std::to_string(kPlistMaxValues) + " values");
            return false;
        }
        auto footprint = footprints->begin();
        for (const auto& [key, value] : values)
            stored_[key] = StoredValue{std::make_shared<const PlistValue>(value), *footprint++};
        footprint_ = total;
        ++generation_;
    }
    // Called outside mutex_: changed() may run the writer.
    changed();
    return true;
}

std::optional<SettingsStore::Reservation> SettingsStore::reserve(const PlistDict& values)
{
    const auto footprints = entryFootprints(values);
    if (!footprints)
        return std::nullopt;
    PlistFootprint footprint;
    for (const auto& each : *footprints)
        footprint += each;
    std::lock_guard lock(mutex_);
    readFileLocked();
    PlistFootprint needed = footprintWithLocked(values, *footprints);
    needed += reserved_;
    // An empty batch always gets a reservation, of nothing.
    if (!values.empty() && !needed.withinBounds()) {
        LOG_ERROR("No room for " + std::to_string(values.size()) + " settings: with them the settings would pass "
                  + std::to_string(kPlistMaxBytes) + " bytes or " + std::to_string(kPlistMaxValues) + " values");
        return std::nullopt;
    }
    // The constructor adds to reserved_ while this lock is still held.
    return Reservation(*this, footprint);
}

SettingsStore::Reservation::Reservation(SettingsStore& store, const PlistFootprint& footprint)
    : store_(&store), footprint_(footprint)
{
    // With the store's mutex held by reserve().
    store_->reserved_ += footprint_;
}

// Emptying other's store_ makes only this one release the room.
SettingsStore::Reservation::Reservation(Reservation&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)), footprint_(other.footprint_)
{
}

SettingsStore::Reservation::~Reservation()
{
    // A moved-from reservation holds no room.
    if (!store_)
        return;
    // Takes the store's mutex_, so a reservation must not go while that thread holds it.
    std::lock_guard lock(store_->mutex_);
    store_->reserved_ -= footprint_;
}

void SettingsStore::setUncheckedForTesting(const std::string& key, PlistValue value)
{
    const auto footprint = entryFootprint(key, value);
    // Bounds::ignored and no canStore(): the value is stored whatever it counts.
    put(key, std::move(value), footprint, Bounds::ignored);
}

bool SettingsStore::put(const std::string& key, PlistValue value, const PlistFootprint& footprint, Bounds bounds)
{
    {
        std::lock_guard lock(mutex_);
        PlistFootprint total = footprint_;
        if (const auto held = stored_.find(key); held != stored_.end())
            total -= held->second.footprint;
        total += footprint;
        // Reservations count only in the check; footprint_ keeps the stored values alone.
        PlistFootprint withReserved = total;
        withReserved += reserved_;
        if (bounds == Bounds::kept && !withReserved.withinBounds())
            return false;
        footprint_ = total;
        stored_[key] = StoredValue{std::make_shared<const PlistValue>(std::move(value)), footprint};
        ++generation_;
    }
    changed();
    return true;
}

// The file is not read first. A key removed while it is unread is recorded even when not held, and
// the change counts, so the merge later leaves it out.
void SettingsStore::remove(const std::string& key)
{
    {
        std::lock_guard lock(mutex_);
        const auto found = stored_.find(key);
        const bool held = found != stored_.end();
        if (held) {
            footprint_ -= found->second.footprint;
            stored_.erase(found);
        }
        // The file that could not be read yet may hold it.
        if (!fileRead_)
            removedUnread_.insert(key);
        else if (!held)
            return;
        ++generation_;
    }
    changed();
}

bool SettingsStore::removeIfText(const std::string& key, const std::string& text)
{
    {
        std::lock_guard lock(mutex_);
        // Read first, so a value that only the file held can match.
        readFileLocked();
        const auto found = stored_.find(key);
        if (found == stored_.end() || !found->second.value->asString() || *found->second.value->asString() != text)
            return false;
        footprint_ -= found->second.footprint;
        stored_.erase(found);
        ++generation_;
    }
    changed();
    return true;
}

void SettingsStore::removeAll()
{
    {
        std::lock_guard lock(mutex_);
        stored_.clear();
        footprint_ = emptyFileFootprint();
        // Set only while the file is unread; once it is read, nothing from the file remains to
        // skip.
        clearedUnread_ = !fileRead_;
        ++generation_;
    }
    changed();
}

std::vector<std::string> SettingsStore::allKeys() const
{
    std::vector<std::string> keys;
    // Keys come in the merged dictionary's order.
    for (const auto& [key, value] : dictionaryRepresentation())
        keys.push_back(key);
    return keys;
}

PlistDict SettingsStore::dictionaryRepresentation() const
{
    std::lock_guard lock(mutex_);
    readFileLocked();
    // Registered defaults first, then stored values over them key by key.
    PlistDict merged = registered_;
    for (const auto& [key, value] : stored_)
        merged[key] = *value.value;
    return merged;
}

bool SettingsStore::synchronize()
{
    bool pending;
    {
        std::lock_guard lock(mutex_);
        // Any change since the last saved generation, including one whose write failed.
        pending = generation_ != savedGeneration_;
    }
    // A change schedules its own write; this retries after a failed one.
    if (pending)
        changed();
    // Tells of the last write finished, not of the one just asked for.
    return !lastWriteFailed_;
}

bool SettingsStore::flush()
{
    // Writers run one at a time, so writes reach the file in the order their snapshots were taken.
    std::lock_guard writing(writeMutex_);
    // The keys and the shared values: no value is copied.
    std::vector<std::pair<std::string, std::shared_ptr<const PlistValue>>> snapshot;
    std::uint64_t generation;
    bool unread;
    {
        std::lock_guard lock(mutex_);
        readFileLocked();
        // Nothing pending returns true, for an empty path or an unread file too.
        if (generation_ == savedGeneration_)
            return true;
        unread = !fileRead_;
        snapshot.reserve(stored_.size());
        for (const auto& [key, value] : stored_)
            snapshot.emplace_back(key, value.value);
        generation = generation_;
    }
    // Kept in memory alone: nothing reaches a disk.
    if (file_.empty())
        return false;
    // Never written over: the file may hold values that memory lacks.
    if (unread) {
        reportWrite(false);
        return false;
    }
    // Set as the write begins, so changed() spaces the next write from its start.
    lastWrite_ = ticksNow();
    std::vector<BinaryPlistWriter::Entry> entries;
    entries.reserve(snapshot.size());
    for (const auto& [key, value] : snapshot)
        entries.emplace_back(key, value.get());
    const auto bytes = fileBytes(std::move(entries));
    auto& fm = FileManager::defaultManager();
    // Writes only with bytes that read back and the parent folder made; failWritesForTesting()
    // cuts it short first.
    const bool written = bytes && !writesFailForTesting_ && !fm.createDirectory(file_.parent_path())
        && fm.writeFileAtomically(file_, *bytes, 0600);
    reportWrite(written);
    if (!written)
        return false;
    std::lock_guard lock(mutex_);
    // Changes made during the write have a higher generation_ and stay pending; max() keeps
    // savedGeneration_ from moving back.
    savedGeneration_ = std::max(savedGeneration_, generation);
    return true;
}

void SettingsStore::reportWrite(bool written)
{
    // exchange() returns the state before. Only a failure after a success, or the first write,
    // goes on: a second failure in a row returns, and so does every success.
    if (lastWriteFailed_.exchange(!written) || written)
        return;
    LOG_ERROR("Settings cannot be written to " + file_.string()
              + "; changes are kept in memory only until a write succeeds");
    // Copied under handlerMutex_ and run outside it, so a handler may call
    // setWriteFailureHandler().
    std::function<void()> handler;
    {
        std::lock_guard lock(handlerMutex_);
        handler = writeFailureHandler_;
    }
    if (handler)
        handler();
}

void SettingsStore::setWriteFailureHandler(std::function<void()> handler)
{
    {
        std::lock_guard lock(handlerMutex_);
        writeFailureHandler_ = handler;
    }
    // A handler set while writes are failing hears of it at once.
    if (handler && lastWriteFailed_)
        handler();
}

void SettingsStore::changed()
{
    // Only one write is waiting at a time; changes made meanwhile ride on it.
    if (writeScheduled_.exchange(true))
        return;
    const auto since = std::chrono::steady_clock::duration(ticksNow() - lastWrite_.load());
    // With the last write begun 30 ms ago, the wait is 70 ms; 250 ms ago gives -150 ms, clamped to
    // 0.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kWriteInterval - since);
    writer_->asyncAfter(std::max(wait, std::chrono::milliseconds(0)), [this] {
        // Cleared before flush(), so a change made during the write schedules one more rather than
        // being missed.
        writeScheduled_ = false;
        flush();
    });
}

} // namespace platform
