#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::core {
class World;
}

namespace kavo::scene {

/// One save as listed, and bytes 8..343 of a built-in save file, field for
/// field.
struct SaveSlotInfo {
    char name[64] = {};          // slot name, at most 63 bytes, NUL-padded
    std::int64_t timestamp = 0;  // Unix seconds
    double playTime = 0.0;       // seconds; always 0
    char description[256] = {};  // always empty
};
static_assert(sizeof(SaveSlotInfo) == 336, "SaveSlotInfo mirrors the save header without padding");

/// One save as `ListSaves` gives it.
struct SaveListing {
    std::string name;            // the slot name in full, as `Load` takes it
    std::int64_t timestamp = 0;  // the file's last write, Unix seconds
};

/// Why a save operation failed.
enum class SaveFailure : std::uint8_t {
    None,
    InvalidName,   // not a plain file name
    NameTooLong,   // longer than SaveSystem::kMaxSlotNameBytes
    NoDirectory,   // no save directory was set
    Missing,       // no such save
    Unreadable,    // the slot file is there but cannot be read
    Damaged,       // read, but not a save that can be loaded
    WriteFailed,   // the save could not be written (a read-only or full folder)
    DeleteFailed,  // the file is still there
    Stopped,       // a shutdown request ended the operation
};

/// How a save operation ended; true when it succeeded.
struct SaveOutcome {
    SaveFailure failure = SaveFailure::None;
    std::string detail;  // the system's own words, when it gave any

    explicit operator bool() const { return failure == SaveFailure::None; }
    /// A few words for a reply or a notice: "no such save", "damaged or not a
    /// save", ...; empty for success.
    [[nodiscard]] std::string Describe() const;
};

/// Writes or reads the world at a slot file path; returns success.
using SaveBackend = std::function<bool(core::World& world, const std::string& path)>;

/// Checks the bytes of a slot file before the load backend may change the
/// world; returns true when the file is fit to load.
using SaveValidator = std::function<bool(const std::string& path, std::string_view bytes)>;

/// Named save slots as files `<directory>/<slot>.sav`. Without backends a slot
/// holds the built-in 356-byte file (header and an entity count); with
/// backends installed they write and read the slot file completely. A slot
/// name is a plain file name: names with '/', '\\', ".." or NUL, and the
/// empty name, are refused by every operation. Main thread only.
class SaveSystem {
public:
    /// "KAVO" as a 32-bit constant with 'K' in the top byte; stored
    /// little-endian, so a file begins with "OVAK".
    static constexpr std::uint32_t kMagic = 0x4B41564F;
    static constexpr std::uint32_t kVersion = 1;
    static constexpr std::size_t kHeaderSize = 344;  // magic, version, SaveSlotInfo
    static constexpr std::size_t kFileSize = 356;    // header and the world block
    /// Most entities one built-in load creates; a larger stored count marks
    /// the file as corrupt rather than exhausting memory.
    static constexpr std::uint32_t kMaxLoadedEntities = 1u << 22;
    /// Longest slot name in bytes: "<slot>.sav" must fit the 255 bytes of a
    /// file name. The temporary file a save is written to has a short name
    /// of its own, so every name up to this limit saves.
    static constexpr std::size_t kMaxSlotNameBytes = 255 - 4;

    /// The instance, created on first use and destroyed at exit.
    [[nodiscard]] static SaveSystem& Get();

    /// Stores the directory and creates it with its parents (a failure to
    /// create is ignored here and surfaces when a save is written).
    void SetSaveDirectory(std::string_view directory);
    [[nodiscard]] const std::string& GetSaveDirectory() const { return m_directory; }

    /// Replaces the backends; an empty function object makes that direction
    /// use the built-in format. `validateLoad` runs on the slot file's bytes
    /// before the load backend and may refuse the file; when empty, any
    /// non-empty file passes.
    void SetBackends(SaveBackend save, SaveBackend load, SaveValidator validateLoad = {});

    /// `<directory>/<slot>.sav` ("/" added only when the directory does not
    /// end in one); `<slot>.sav` with no directory. Does not check the name.
    [[nodiscard]] std::string SlotPath(std::string_view slot) const;

    /// False for the empty name and names holding '/', '\\', NUL or "..".
    [[nodiscard]] static bool IsValidSlotName(std::string_view slot);

    /// Writes the world to the slot, replacing an earlier save only once the
    /// new one is complete: the file (built-in, or the save backend's) is
    /// written to a temporary file in the save folder whose name is this
    /// writer's alone (".save.tmp<pid>_<n>"), which is renamed straight over
    /// the slot file. Several processes saving one slot each publish their
    /// own file, so each outcome describes the bytes it wrote; a leftover
    /// temporary of any name never blocks a slot. A name longer than
    /// kMaxSlotNameBytes fails with NameTooLong.
    [[nodiscard]] SaveOutcome Save(core::World& world, std::string_view slot);

    /// Reads the slot into the world. The file is read and checked first (the
    /// built-in header and world block, or the load validator); a missing,
    /// unreadable or damaged file fails before the world is touched, and the
    /// outcome says which.
    [[nodiscard]] SaveOutcome Load(core::World& world, std::string_view slot);

    /// Every save `Load` can open: each regular file "<slot>.sav" in the
    /// directory whose slot is a valid name, in directory order, with its
    /// last-write time. Empty without a directory; a file-system error gives
    /// an empty list and a warning.
    [[nodiscard]] std::vector<SaveListing> ListSaves() const;

    /// Removes the slot's ".sav" file. Missing when there is none; when the
    /// system refuses (a read-only folder), DeleteFailed with its words.
    [[nodiscard]] SaveOutcome DeleteSave(std::string_view slot);

    /// The 356 bytes of a built-in save file.
    [[nodiscard]] static std::vector<std::uint8_t> EncodeSaveFile(std::string_view slot, std::int64_t timestamp,
                                                                  std::uint32_t entityCount);

    /// Deepest nesting of arrays and objects a scene document may have: far
    /// beyond any real one, far below what a file of brackets would build.
    static constexpr int kMaxSceneDocumentDepth = 128;

    /// A load validator for backends that store the world as a scene
    /// document: the bytes must parse (strictly) as a JSON object holding an
    /// "entities" array, the same test the scene loader fails on, so a load
    /// that passes it does not stop after the world was cleared. The check
    /// reads the text as a stream without building it, refuses nesting deeper
    /// than `kMaxSceneDocumentDepth` as soon as it is reached, and gives up
    /// (false) once a shutdown is requested. Never throws.
    [[nodiscard]] static bool IsSceneDocument(const std::string& path, std::string_view bytes);

private:
    [[nodiscard]] SaveOutcome Publish(std::string_view slot, const std::string& temp, const std::string& path);
    [[nodiscard]] SaveOutcome LoadBuiltIn(core::World& world, std::string_view slot, const std::string& path,
                                          std::string_view bytes);

    std::string m_directory;
    SaveBackend m_save;
    SaveBackend m_load;
    SaveValidator m_validateLoad;
};

}  // namespace kavo::scene
