/*
 * Loads the shared library with dlopen and fills the global entry table LibVlc from a list of
 * entry points, each tagged with the library version that introduced it. LibVlcLoad (or
 * LibVlcLoadDefault, which picks a folder) opens the module, then BindEntries resets every slot,
 * reads and packs the version, resolves all 1.0.0 entries and then each newer group the loaded
 * version reaches. Entries of a group the library is too old for keep a placeholder with the same
 * signature, which shows a message box and returns a neutral value; the rest stay null. Any
 * failure leaves a reason in LibVlcError. The free helpers pick between old and new release
 * entries by the packed version.
 */
#include "player/VlcBinding.h"

#include "platform/MessageBox.h"

#include <QString>

#include <array>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <type_traits>
#include <unistd.h>

// Filled by LibVlcLoad: the dlopen handle (null until a load succeeds), the folder and file name
// used, the version as text and packed as major*65536+minor*256+patch, the last error text, and
// the entry table.
void* LibVlcHandle = nullptr;
std::string LibVlcFolder;
std::string LibVlcFileName;
std::string LibVlcVersionText;
std::uint32_t LibVlcVersion = 0;
std::string LibVlcError;
TLibVlcEntries LibVlc;

namespace {

// What a placeholder returns when its entry is missing; Required means no placeholder at all, so
// the slot stays null, and NeutralResult checks each other choice against the entry's result type.
enum class TNeutral { Required, None, Zero, MinusOne, ZeroFloat, Zero64 };

// One enumerator per line of VlcEntryList.inc, in list order, so Slot_name indexes every table
// built from that same list and SlotCount is their total.
enum TSlotIndex : int {
#define LIBVLC_ENTRY(name, version, neutral) Slot_##name,
#include "player/VlcEntryList.inc"
#undef LIBVLC_ENTRY
    SlotCount
};

constexpr std::array<std::uint32_t, SlotCount> SlotVersions = {
#define LIBVLC_ENTRY(name, version, neutral) version,
#include "player/VlcEntryList.inc"
#undef LIBVLC_ENTRY
};

constexpr std::array<const char*, SlotCount> SlotNames = {
#define LIBVLC_ENTRY(name, version, neutral) #name,
#include "player/VlcEntryList.inc"
#undef LIBVLC_ENTRY
};

// Runs at compile time only, feeding the per-version counts asserted below.
constexpr int CountSlots(std::uint32_t version) {
    int count = 0;
    for (std::uint32_t v : SlotVersions)
        count += v == version ? 1 : 0;
    return count;
}

constexpr bool InResolutionOrder() {
    for (int i = 1; i < SlotCount; ++i) {
        if (SlotVersions[i] < SlotVersions[i - 1])
            return false;
    }
    return true;
}

// Adding or moving an entry in the list means updating these counts; a version that goes down
// along the list fails the last check.
static_assert(SlotCount == 258);
static_assert(CountSlots(0x10000) == 175 && CountSlots(0x10100) == 31 &&
              CountSlots(0x10101) == 10 && CountSlots(0x10105) == 1 && CountSlots(0x20000) == 15 &&
              CountSlots(0x20100) == 11 && CountSlots(0x20200) == 14 && CountSlots(0x30000) == 1);
static_assert(InResolutionOrder());

// The gated groups in resolution order.
constexpr std::array<std::uint32_t, 7> GatedVersions = {0x10100, 0x10101, 0x10105, 0x20000,
                                                        0x20100, 0x20200, 0x30000};

// The packed version is shown as a.b.c through LibVlcVersionName, e.g. 0x20100 appears as 2.1.0.
void ShowPlaceholderMessage(int index) {
    ShowMessageBox(nullptr, QStringLiteral("libvlc"),
                   QString::fromLatin1(SlotNames[index]) + QStringLiteral(" require libvlc ") +
                       QString::fromStdString(LibVlcVersionName(SlotVersions[index])),
                   TMessageIcon::Stop);
}

// The neutral result checked against the header's result type, so that the table's
// column and the library's signatures cannot drift apart.
template <typename TResult, TNeutral Neutral> TResult NeutralResult() {
    // A void entry must be tagged None; any other pairing of tag and result type stops compilation
    // here.
    if constexpr (std::is_void_v<TResult>) {
        static_assert(Neutral == TNeutral::None);
        return;
    } else if constexpr (Neutral == TNeutral::MinusOne) {
        static_assert(std::is_integral_v<TResult> && std::is_signed_v<TResult>);
        return TResult(-1);
    } else if constexpr (Neutral == TNeutral::ZeroFloat) {
        static_assert(std::is_floating_point_v<TResult>);
        return TResult(0.0);
    } else if constexpr (Neutral == TNeutral::Zero64) {
        // Zero64 is accepted only for 8-byte integer results.
        static_assert(std::is_integral_v<TResult> && sizeof(TResult) == 8);
        return TResult(0);
    } else {
        // Zero lands here and yields a value-initialised result: null for pointers, 0 for
        // integers, a zeroed struct.
        static_assert(Neutral == TNeutral::Zero && !std::is_floating_point_v<TResult>);
        return TResult{};
    }
}

// A placeholder has the slot's own signature, so a caller cannot tell it from the real
// function except by the message box it shows. Runs on the calling thread (the UI thread).
template <int Index, TNeutral Neutral, typename TFunction> struct TPlaceholder;

template <int Index, TNeutral Neutral, typename TResult, typename... TArgs>
struct TPlaceholder<Index, Neutral, TResult (*)(TArgs...)> {
    // Arguments are ignored; the message box appears on every call, not just the first.
    static TResult Call(TArgs...) {
        ShowPlaceholderMessage(Index);
        return NeutralResult<TResult, Neutral>();
    }
};

// C variadic entries (libvlc_printerr).
template <int Index, TNeutral Neutral, typename TResult, typename... TArgs>
struct TPlaceholder<Index, Neutral, TResult (*)(TArgs..., ...)> {
    static TResult Call(TArgs..., ...) {
        ShowPlaceholderMessage(Index);
        return NeutralResult<TResult, Neutral>();
    }
};

// Required entries get null, so their slots stay null until resolved.
template <int Index, TNeutral Neutral, typename TFunction> constexpr TFunction PlaceholderOf() {
    if constexpr (Neutral == TNeutral::Required)
        return nullptr;
    else
        return &TPlaceholder<Index, Neutral, TFunction>::Call;
}

// Each LibVlc member has its own type, so clearing, installing a placeholder and resolving are
// generated per entry as captureless lambdas and stored here as plain function pointers.
struct TSlotRow {
    TLibVlcSlot Public;
    void (*Clear)();
    void (*SetPlaceholder)();
    bool (*Resolve)();
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
const std::array<TSlotRow, SlotCount> SlotRows = {{
#define LIBVLC_ENTRY(name, version, neutral)                                                       \
    {{#name, version, [] { return reinterpret_cast<void*>(LibVlc.name); },                         \
      reinterpret_cast<void*>(                                                                     \
          PlaceholderOf<Slot_##name, TNeutral::neutral, decltype(&::name)>())},                    \
     [] { LibVlc.name = nullptr; },                                                                \
     [] { LibVlc.name = PlaceholderOf<Slot_##name, TNeutral::neutral, decltype(&::name)>(); },     \
     [] {                                                                                          \
         return ResolveEntry(LibVlc.name, #name);                                                  \
     }},
#include "player/VlcEntryList.inc"
#undef LIBVLC_ENTRY
}};
#pragma GCC diagnostic pop

// Built once at static initialisation so LibVlcSlots can hand out a contiguous span.
const std::array<TLibVlcSlot, SlotCount> PublicSlots = [] {
    std::array<TLibVlcSlot, SlotCount> rows{};
    for (int i = 0; i < SlotCount; ++i)
        rows[i] = SlotRows[i].Public;
    return rows;
}();

// Every slot is nulled first, then each entry newer than 1.0.0 gets its placeholder (null for
// Required ones); 1.0.0 entries stay null until BindEntries resolves them.
void ResetEntryTable() {
    for (const TSlotRow& row : SlotRows)
        row.Clear();
    for (const TSlotRow& row : SlotRows) {
        if (row.Public.Version > 0x10000)
            row.SetPlaceholder();
    }
}

// Empty when getcwd fails, e.g. for a path longer than PATH_MAX; LibVlcLoad then leaves the
// directory unchanged.
std::string CurrentDirectory() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

// Reads and checks the version, then resolves the groups that it makes required. On any
// failure LibVlcError says why and the remaining slots keep what ResetEntryTable gave them.
void BindEntries() {
    ResetEntryTable();
    // The version entry is needed first; if it cannot be found, every other slot stays as reset.
    if (!SlotRows[Slot_libvlc_get_version].Resolve())
        return;

    const char* version = LibVlc.libvlc_get_version();
    LibVlcVersionText = version != nullptr ? version : "";
    const char* cursor = version;
    // Each part is reduced to one byte; e.g. "3.0.18" reads as 3, 0, 18 and packs to 0x30012.
    const std::uint32_t major = LibVlcReadVersionPart(cursor) % 256;
    const std::uint32_t minor = LibVlcReadVersionPart(cursor) % 256;
    const std::uint32_t patch = LibVlcReadVersionPart(cursor) % 256;
    LibVlcVersion = major * 65536 + minor * 256 + patch;
    // Below 1.0.0 nothing more is resolved and every slot keeps its reset value.
    if (LibVlcVersion < 0x10000) {
        LibVlcError = "Current libvlc version: " + std::to_string(major) + "." +
                      std::to_string(minor) + "." + std::to_string(patch) +
                      ", minimum supported version is 1.0.0";
        return;
    }

    for (int i = 0; i < SlotCount; ++i) {
        // The first missing 1.0.0 entry stops binding; later entries of that group stay null.
        if (SlotVersions[i] == 0x10000 && i != Slot_libvlc_get_version && !SlotRows[i].Resolve())
            return;
    }
    // Groups go in ascending order and binding stops at the first one newer than the library, so
    // version 2.1.5 resolves up to 0x20100 while the 2.2.0 and 3.0.0 entries keep their
    // placeholders.
    for (std::uint32_t group : GatedVersions) {
        if (LibVlcVersion < group)
            return;
        for (int i = 0; i < SlotCount; ++i) {
            if (SlotVersions[i] == group && !SlotRows[i].Resolve())
                return;
        }
    }
}

} // namespace

// Unpacks the three byte fields, e.g. 0x10105 gives "1.1.5".
std::string LibVlcVersionName(std::uint32_t packedVersion) {
    return std::to_string(packedVersion >> 16 & 0xFF) + "." +
           std::to_string(packedVersion >> 8 & 0xFF) + "." + std::to_string(packedVersion & 0xFF);
}

std::span<const TLibVlcSlot> LibVlcSlots() {
    return PublicSlots;
}

// Folder of the running executable plus "/lib/"; if readlink fails, the result is just "/lib/".
std::string LibVlcDefaultFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string folder = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "";
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    return folder + "/lib/";
}

// Once a load has succeeded later calls do nothing, even if binding failed then; a failed dlopen
// leaves the handle null so loading can be tried again.
void LibVlcLoad(const std::string& folder) {
    if (LibVlcHandle != nullptr)
        return;
    LibVlcError.clear();
    LibVlcFolder = folder;
    LibVlcFileName = "libvlc.so.5";
    // Trailing slashes are stripped, so "lib/" and "lib" give the same full name.
    while (!LibVlcFolder.empty() && LibVlcFolder.back() == '/')
        LibVlcFolder.pop_back();

    // The library folder is the current directory while the module loads, as the library
    // expects of its embedders. The name is made absolute first: a relative folder would
    // otherwise be looked up a second time inside itself.
    const std::string previousDirectory = CurrentDirectory();
    std::string fullName = LibVlcFileName;
    bool changedDirectory = false;
    if (!LibVlcFolder.empty()) {
        // A relative folder is joined to the current directory, e.g. "lib" under "/opt/app" gives
        // "/opt/app/lib/libvlc.so.5".
        const std::string absolute = LibVlcFolder.front() == '/' || previousDirectory.empty()
                                         ? LibVlcFolder
                                         : previousDirectory + "/" + LibVlcFolder;
        fullName = absolute + "/" + LibVlcFileName;
        // Without a directory to go back to, the current one is left alone.
        if (!previousDirectory.empty())
            changedDirectory = chdir(LibVlcFolder.c_str()) == 0;
    }

    // Clears any earlier dlerror text so the text read below belongs to this dlopen.
    dlerror();
    // With an empty folder the bare file name goes through the dynamic loader's usual search.
    void* module = dlopen(fullName.c_str(), RTLD_NOW);
    const char* loadError = module == nullptr ? dlerror() : nullptr;
    const std::string loadErrorText = loadError != nullptr ? loadError : "";

    // The previous directory is restored before any error is recorded, whether or not the load
    // worked.
    if (changedDirectory && chdir(previousDirectory.c_str()) != 0) {
        // The previous directory has gone meanwhile; nothing better can be done.
    }

    if (module == nullptr) {
        LibVlcError = "Library not found " + LibVlcFileName + ", dlerror() = " + loadErrorText;
        return;
    }
    LibVlcHandle = module;
    BindEntries();
}

void LibVlcLoadDefault() {
    if (LibVlcHandle != nullptr)
        return;
    const std::string folder = LibVlcDefaultFolder();
    // No bundled library: a system install of the library and its plug-ins stands in.
    if (access((folder + "libvlc.so.5").c_str(), F_OK) != 0)
        LibVlcLoad(std::string());
    else
        LibVlcLoad(folder);
}

// Reads decimal digits, then steps over one dot if present; from "2.1.5" three calls give 2, 1, 5.
// A null cursor gives 0, and a part with no digits gives 0 without moving.
std::uint32_t LibVlcReadVersionPart(const char*& cursor) {
    if (cursor == nullptr)
        return 0;
    std::uint32_t value = 0;
    while (*cursor >= '0' && *cursor <= '9') {
        value = value * 10 + static_cast<std::uint32_t>(*cursor - '0');
        ++cursor;
    }
    if (*cursor == '.')
        ++cursor;
    return value;
}

void* LibVlcLookUpEntry(const char* name) {
    void* address = LibVlcHandle != nullptr ? dlsym(LibVlcHandle, name) : nullptr;
    // A missing symbol, or no loaded library, records the entry's name in LibVlcError and returns
    // null.
    if (address == nullptr)
        LibVlcError = std::string("Entry point \"") + name + "\" not found!";
    return address;
}

void LibVlcFree(void* memory) {
    // Null is ignored on both paths.
    if (memory == nullptr)
        return;
    // Before 2.0.0 the slot is a placeholder; the library then used the C library's heap.
    if (LibVlcVersion >= 0x20000 && LibVlc.libvlc_free != nullptr)
        LibVlc.libvlc_free(memory);
    else
        std::free(memory);
}

void LibVlcReleaseTrackList(libvlc_track_description_t* list) {
    if (list == nullptr)
        return;
    // From 2.0.0 the list release entry is used; otherwise the older single release entry, if it
    // is present, and nothing otherwise.
    if (LibVlcVersion >= 0x20000 && LibVlc.libvlc_track_description_list_release != nullptr)
        LibVlc.libvlc_track_description_list_release(list);
    else if (LibVlc.libvlc_track_description_release != nullptr)
        LibVlc.libvlc_track_description_release(list);
}
