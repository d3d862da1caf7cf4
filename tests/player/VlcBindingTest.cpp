// The media library binding against the fake library: every refusal path, the version gates,
// the placeholders, and the current directory around a load.

#include "player/VlcBinding.h"
#include "player/TVlcLibrary.h"
#include "player/TVlcMedia.h"
#include "player/TVlcPlayer.h"

#include "tests/player/FakeLibVlcProbe.h"
#include "tests/support/MessageBoxRecorder.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The scenario's failures, written to standard error, where the death test shows them.
[[noreturn]] void RunAndReport(const std::function<void()>& scenario) {
    // Every test part result reported while the scenario runs is collected here, from any thread,
    // since the reporter below intercepts all threads.
    testing::TestPartResultArray results;
    {
        // The fake reporter stands in for gtest's own for the length of this scope, so a failing
        // expectation in the scenario is only recorded and does not end the child; the scope
        // closes before printing so the real reporter is back.
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        scenario();
    }
    // Each recorded failure becomes one "file:line: message" line; a result without a file name
    // prints "?" in its place.
    for (int i = 0; i < results.size(); ++i) {
        const testing::TestPartResult& result = results.GetTestPartResult(i);
        std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?",
                     result.line_number(), result.message());
    }
    // The stream is flushed by hand because _Exit skips the normal exit path and need not flush
    // stdio buffers, and the parent must still see these lines.
    std::fflush(stderr);
    // Exits with 0 only when nothing was recorded, which is exactly what InFreshProcess checks;
    // _Exit also skips static destructors and atexit handlers in the child.
    std::_Exit(results.size() == 0 ? 0 : 1);
}

// The binding's state is process-wide and a module loads once per process, so each scenario
// runs in a child process of its own; the scenario's expectations decide the exit code.
void InFreshProcess(const std::function<void()>& scenario) {
    // The empty pattern matches any standard error output, so only the exit code decides the
    // outcome; the death test runs the scenario in a forked child, leaving the parent's binding
    // state and current directory untouched.
    EXPECT_EXIT(RunAndReport(scenario), testing::ExitedWithCode(0), "");
}

// Returns an empty string when getcwd fails, for example on a path longer than PATH_MAX, so any
// comparison against a real path then fails.
std::string CurrentDirectory() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

// The four ways a table slot can look; Other is any non-null pointer that is neither the slot's
// placeholder nor the loaded module's own export of that name.
enum class TSlotState { Null, Placeholder, Bound, Other };

const char* Describe(TSlotState state) {
    switch (state) {
    case TSlotState::Null:
        return "null";
    case TSlotState::Placeholder:
        return "placeholder";
    case TSlotState::Bound:
        return "bound";
    case TSlotState::Other:
        break;
    }
    return "something else";
}

// Null is checked first and the placeholder second; Bound needs a loaded handle and the exact
// address dlsym gives for the slot's name, so before any load a non-null, non-placeholder pointer
// counts as Other.
TSlotState StateOf(const TLibVlcSlot& slot) {
    void* current = slot.Current();
    if (current == nullptr)
        return TSlotState::Null;
    if (current == slot.Placeholder)
        return TSlotState::Placeholder;
    if (LibVlcHandle != nullptr && current == dlsym(LibVlcHandle, slot.Name))
        return TSlotState::Bound;
    return TSlotState::Other;
}

// Checks every slot of the table against what the scenario expects of it.
void ExpectTable(const std::function<TSlotState(const TLibVlcSlot&)>& expected) {
    // Only the first five mismatches get a failure line of their own, so a wholly wrong table does
    // not flood the output; the count check below still fails for any number of them.
    int mismatches = 0;
    for (const TLibVlcSlot& slot : LibVlcSlots()) {
        const TSlotState want = expected(slot);
        const TSlotState have = StateOf(slot);
        if (want != have && ++mismatches <= 5)
            ADD_FAILURE() << slot.Name << " is " << Describe(have) << ", expected "
                          << Describe(want);
    }
    EXPECT_EQ(mismatches, 0);
}

// After a refusal at the version check or at libvlc_get_version: the required slots are null
// (libvlc_get_version as given), the gated ones hold their placeholders.
TSlotState AfterReset(const TLibVlcSlot& slot, TSlotState getVersion) {
    // 0x10000 is 1.0.0 in the packed form the version cases show, so only slots gated above 1.0.0
    // keep placeholders; every slot of 1.0.0 or lower counts as required and is emptied.
    if (slot.Version > 0x10000)
        return TSlotState::Placeholder;
    return std::strcmp(slot.Name, "libvlc_get_version") == 0 ? getVersion : TSlotState::Null;
}

// A folder of its own as the current directory, to see that a load gives it back.
class TScratchDirectory {
public:
    // Switches the child's current directory to the fresh folder; the folder is a member, so it
    // already exists when the body runs, and since the directory is never switched back, this is
    // only used inside InFreshProcess.
    TScratchDirectory() {
        EXPECT_TRUE(Folder.isValid());
        EXPECT_EQ(chdir(Path().c_str()), 0);
    }
    std::string Path() const { return Folder.path().toStdString(); }

private:
    QTemporaryDir Folder;
};

} // namespace

// LibVlcReadVersionPart takes the cursor by reference and moves it past what it read, so the three
// calls per case read consecutive parts; for "1.1.10 ..." it stops at the blank after 6
// characters, and 4294967297 is 2^32 + 1, which wraps to 1 in 32 bits.
TEST(VlcBindingTest, VersionPartsAreReadDigitByDigit) {
    struct TCase {
        const char* Text;
        std::uint32_t Parts[3];
        std::ptrdiff_t CursorAfter;
    };
    const TCase cases[] = {
        {"2.2.1", {2, 2, 1}, 5},
        {"1.1.10 Vetinari", {1, 1, 10}, 6},
        {"3.0", {3, 0, 0}, 3},
        {"Vetinari 2.2.1", {0, 0, 0}, 0},  // no digits: the cursor stays
        {".5.6", {0, 5, 6}, 4},            // a leading dot is stepped over
        {"4294967297.1.1", {1, 1, 1}, 14}, // wraps like the packing's modulo
    };
    for (const TCase& c : cases) {
        const char* cursor = c.Text;
        for (std::uint32_t part : c.Parts)
            EXPECT_EQ(LibVlcReadVersionPart(cursor), part) << c.Text;
        EXPECT_EQ(cursor - c.Text, c.CursorAfter) << c.Text;
    }
    // A null cursor is a valid input: the part reads as 0 and the cursor stays null.
    const char* none = nullptr;
    EXPECT_EQ(LibVlcReadVersionPart(none), 0u);
    EXPECT_EQ(none, nullptr);
}

TEST(VlcBindingTest, MissingModuleIsReportedAndTheNextLoadTriesAgain) {
    InFreshProcess([] {
        TScratchDirectory scratch;
        const std::string empty = scratch.Path() + "/nolibrary";
        ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);

        // The trailing slash is given on purpose: LibVlcFolder records the folder without it,
        // while the dlerror text names the full file path inside it.
        LibVlcLoad(empty + "/");
        EXPECT_EQ(LibVlcHandle, nullptr);
        EXPECT_EQ(LibVlcFolder, empty);
        EXPECT_EQ(LibVlcFileName, "libvlc.so.5");
        // rfind with position 0 is a prefix test: it yields 0 only when the error text begins with
        // this phrase.
        EXPECT_EQ(LibVlcError.rfind("Library not found libvlc.so.5, dlerror() = ", 0), 0u)
            << LibVlcError;
        EXPECT_NE(LibVlcError.find(empty + "/libvlc.so.5: cannot open shared object file"),
                  std::string::npos)
            << LibVlcError;
        // A failed dlopen leaves every slot null, placeholders included, unlike a refusal after
        // the module loaded; and because the handle stays null, the next LibVlcLoad is allowed to
        // try again.
        ExpectTable([](const TLibVlcSlot&) { return TSlotState::Null; });
        EXPECT_EQ(CurrentDirectory(), scratch.Path());

        LibVlcLoad(FakeLibVlcFolder("full"));
        EXPECT_NE(LibVlcHandle, nullptr);
        EXPECT_EQ(LibVlcError, "");
        EXPECT_EQ(LibVlcFolder, FakeLibVlcFolder("full"));
        // 0x20201 is 2.2.1 packed one byte per part.
        EXPECT_EQ(LibVlcVersion, 0x20201u);
        // The fake says 2.2.1: the 3.0 entries keep their placeholders.
        ExpectTable([](const TLibVlcSlot& slot) {
            return slot.Version <= 0x20200 ? TSlotState::Bound : TSlotState::Placeholder;
        });
        EXPECT_EQ(CurrentDirectory(), scratch.Path());

        // Loaded: another folder changes nothing.
        void* handle = LibVlcHandle;
        // Once a handle is held, neither a load from another folder nor the default load touches
        // the binding, so the folder and the empty error stay those of the first success.
        LibVlcLoad(FakeLibVlcFolder("no_libvlc_get_version"));
        LibVlcLoadDefault();
        EXPECT_EQ(LibVlcHandle, handle);
        EXPECT_EQ(LibVlcFolder, FakeLibVlcFolder("full"));
        EXPECT_EQ(LibVlcError, "");
    });
}

TEST(VlcBindingTest, LibraryWithoutGetVersionIsRefusedForGood) {
    InFreshProcess([] {
        TScratchDirectory scratch;
        LibVlcLoad(FakeLibVlcFolder("no_libvlc_get_version"));
        // The module stays loaded even though it is refused: the handle is non-null, while the
        // error and a zero version mark it as unusable.
        EXPECT_NE(LibVlcHandle, nullptr);
        EXPECT_EQ(LibVlcError, "Entry point \"libvlc_get_version\" not found!");
        EXPECT_EQ(LibVlcVersion, 0u);
        ExpectTable([](const TLibVlcSlot& slot) { return AfterReset(slot, TSlotState::Null); });
        EXPECT_EQ(CurrentDirectory(), scratch.Path());

        // Final for the process: later loads return at once, and no instance is made.
        void* handle = LibVlcHandle;
        LibVlcLoad(FakeLibVlcFolder("full"));
        LibVlcLoadDefault();
        EXPECT_EQ(LibVlcHandle, handle);
        EXPECT_EQ(LibVlcError, "Entry point \"libvlc_get_version\" not found!");
        // An instance made after the refusal reports no handle and version 0 rather than the
        // refused module's.
        TVlcLibrary library;
        EXPECT_EQ(library.GetHandle(), nullptr);
        EXPECT_EQ(library.GetVersion(), 0u);
    });
}

// Packed is the expected LibVlcVersion, and BoundTo the highest slot version that must end up
// bound, so every slot above it keeps its placeholder.
struct TVersionCase {
    const char* Reported;
    std::uint32_t Packed;
    const char* Error;     // empty: accepted
    std::uint32_t BoundTo; // the last group that is bound
};

// Names each parameterized case in gtest's output by its reported version text.
void PrintTo(const TVersionCase& c, std::ostream* os) {
    *os << '"' << c.Reported << '"';
}

class VlcBindingVersionTest : public testing::TestWithParam<TVersionCase> {};

TEST_P(VlcBindingVersionTest, VersionDecidesTheGroupsThatAreBound) {
    const TVersionCase c = GetParam();
    InFreshProcess([c] {
        // The fake reads this variable to pick the version text it reports; setting it here only
        // affects the child process.
        setenv("FAKE_LIBVLC_VERSION", c.Reported, 1);
        LibVlcLoad(FakeLibVlcFolder("full"));
        EXPECT_NE(LibVlcHandle, nullptr);
        EXPECT_EQ(LibVlcVersionText, c.Reported);
        EXPECT_EQ(LibVlcVersion, c.Packed);
        EXPECT_EQ(LibVlcError, c.Error);
        // On a refusal libvlc_get_version itself was found and called, so it stays bound while the
        // other required slots are emptied and the gated ones keep their placeholders.
        if (*c.Error != '\0') {
            ExpectTable(
                [](const TLibVlcSlot& slot) { return AfterReset(slot, TSlotState::Bound); });
        } else {
            ExpectTable([&c](const TLibVlcSlot& slot) {
                return slot.Version <= c.BoundTo ? TSlotState::Bound : TSlotState::Placeholder;
            });
        }
    });
}

// Each part is packed modulo 256, so "257.1.4" reads as 1.1.4 (0x10104), and the last group not
// above it is 1.1.1; text that starts with a word reads as 0.0.0, and 0.9.10 (0x90A) lies below
// the 1.0.0 minimum, so both are refused.
INSTANTIATE_TEST_SUITE_P(
    Versions, VlcBindingVersionTest,
    testing::Values(
        TVersionCase{"2.2.1", 0x20201, "", 0x20200},
        TVersionCase{"3.0.24 Vetinari", 0x30018, "", 0x30000},
        TVersionCase{"1.1.10", 0x1010A, "", 0x10105}, TVersionCase{"2.0.3", 0x20003, "", 0x20000},
        TVersionCase{"1.0.0", 0x10000, "", 0x10000}, TVersionCase{"257.1.4", 0x10104, "", 0x10101},
        TVersionCase{"Vetinari 2.2.1", 0,
                     "Current libvlc version: 0.0.0, minimum supported version is 1.0.0", 0},
        TVersionCase{"0.9.10", 0x90A,
                     "Current libvlc version: 0.9.10, minimum supported version is 1.0.0", 0}));

TEST(VlcBindingTest, MissingRequiredExportIsNamedAndTheModuleStaysLoaded) {
    InFreshProcess([] {
        LibVlcLoad(FakeLibVlcFolder("no_libvlc_media_player_set_xwindow"));
        EXPECT_NE(LibVlcHandle, nullptr);
        EXPECT_EQ(LibVlcError, "Entry point \"libvlc_media_player_set_xwindow\" not found!");
        bool beforeTheMissingOne = true;
        // The lambda relies on ExpectTable visiting slots in table order: required slots before
        // the missing export are bound, while it and every later required slot are null, since the
        // binding stops at the first missing one.
        ExpectTable([&beforeTheMissingOne](const TLibVlcSlot& slot) {
            if (std::strcmp(slot.Name, "libvlc_media_player_set_xwindow") == 0)
                beforeTheMissingOne = false;
            if (slot.Version > 0x10000)
                return TSlotState::Placeholder;
            return beforeTheMissingOne ? TSlotState::Bound : TSlotState::Null;
        });
        TVlcLibrary library;
        EXPECT_EQ(library.GetHandle(), nullptr);
    });
}

struct TGatedExportCase {
    // NewFd is the state expected of the libvlc_media_new_fd slot alone.
    const char* Reported;
    const char* Error;
    TSlotState NewFd;
};

void PrintTo(const TGatedExportCase& c, std::ostream* os) {
    *os << '"' << c.Reported << '"';
}

class VlcBindingGatedExportTest : public testing::TestWithParam<TGatedExportCase> {};

// The fake lacks libvlc_media_new_fd, whose group is 1.1.5: at 1.1.10 that group is due, so the
// load is refused and the slot is null; at 1.1.4 it is not yet due, so the load succeeds and the
// slot keeps its placeholder.
TEST_P(VlcBindingGatedExportTest, AGatedExportIsRequiredOnlyFromItsVersionOn) {
    const TGatedExportCase c = GetParam();
    InFreshProcess([c] {
        setenv("FAKE_LIBVLC_VERSION", c.Reported, 1);
        LibVlcLoad(FakeLibVlcFolder("no_libvlc_media_new_fd"));
        EXPECT_EQ(LibVlcError, c.Error);
        for (const TLibVlcSlot& slot : LibVlcSlots()) {
            if (std::strcmp(slot.Name, "libvlc_media_new_fd") == 0) {
                EXPECT_EQ(StateOf(slot), c.NewFd) << Describe(StateOf(slot));
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    NewFd, VlcBindingGatedExportTest,
    testing::Values(TGatedExportCase{"1.1.10", "Entry point \"libvlc_media_new_fd\" not found!",
                                     TSlotState::Null},
                    TGatedExportCase{"1.1.4", "", TSlotState::Placeholder}));

TEST(VlcBindingTest, TrailingSlashesAreDroppedAndTheDirectoryComesBack) {
    InFreshProcess([] {
        TScratchDirectory scratch;
        // All three trailing slashes are dropped, not just one.
        LibVlcLoad(FakeLibVlcFolder("full") + "///");
        EXPECT_EQ(LibVlcError, "");
        EXPECT_EQ(LibVlcFolder, FakeLibVlcFolder("full"));
        EXPECT_EQ(CurrentDirectory(), scratch.Path());
    });
}

TEST(VlcBindingTest, RelativeFolderIsTakenFromTheCurrentDirectory) {
    InFreshProcess([] {
        const std::string full = FakeLibVlcFolder("full");
        // The fake's folder is split into its parent and its last name, so the load gets a
        // relative folder that only resolves from the parent directory.
        const std::size_t slash = full.rfind('/');
        ASSERT_EQ(chdir(full.substr(0, slash).c_str()), 0);
        const std::string before = CurrentDirectory();
        LibVlcLoad(full.substr(slash + 1));
        EXPECT_EQ(LibVlcError, "");
        // The relative folder is recorded as given, not made absolute.
        EXPECT_EQ(LibVlcFolder, "full");
        EXPECT_EQ(CurrentDirectory(), before);
    });
}

// As the main window does it: its own folder first, which fails here, then the instance's
// default load, which empties the error and takes the system's library.
TEST(VlcBindingTest, FailedLoadIsFollowedByTheDefaultLoadFromTheSystemSearchPath) {
    InFreshProcess([] {
        TScratchDirectory scratch;
        EXPECT_EQ(LibVlcDefaultFolder(),
                  QCoreApplication::applicationDirPath().toStdString() + "/lib/");
        // A folder next to the executable that holds no library makes this first load fail.
        LibVlcLoad(QCoreApplication::applicationDirPath().toStdString() + "/libkavrien");
        EXPECT_EQ(LibVlcHandle, nullptr);
        EXPECT_NE(LibVlcError, "");
        // The tests' folder has no lib/ of its own, so the system's library is loaded.
        TVlcLibrary library;
        EXPECT_NE(library.GetHandle(), nullptr);
        EXPECT_EQ(LibVlcError, "");
        // An empty LibVlcFolder marks a load through the system's search path rather than from a
        // folder; the next check assumes a 3.x library is installed on the system.
        EXPECT_EQ(LibVlcFolder, "");
        EXPECT_EQ(LibVlcVersionText.rfind("3.", 0), 0u) << LibVlcVersionText;
        EXPECT_EQ(CurrentDirectory(), scratch.Path());
    });
}

namespace {
// The vprinterr slot takes a va_list, not variadic arguments, so this wrapper builds one from its
// own arguments and ends it after the call.
const char* CallVprinterr(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const char* result = LibVlc.libvlc_vprinterr(format, arguments);
    va_end(arguments);
    return result;
}
} // namespace

TEST(VlcBindingTest, PlaceholdersShowTheirBoxAndReturnTheNeutralResult) {
    InFreshProcess([] {
        // At 1.0.0 every gated group is still ahead, so each slot called below holds its
        // placeholder.
        setenv("FAKE_LIBVLC_VERSION", "1.0.0", 1);
        LibVlcLoad(FakeLibVlcFolder("full"));
        ASSERT_EQ(LibVlcError, "");
        MessageBoxRecorder boxes;

        // Each placeholder returns a neutral value for its type: -1 for the int results that
        // report an error, null for pointers, and zero for the delay and the float amplitudes.
        EXPECT_EQ(LibVlc.libvlc_video_get_size(nullptr, 0, nullptr, nullptr), -1);
        EXPECT_EQ(LibVlc.libvlc_printerr("%s", "text"), nullptr);
        EXPECT_EQ(CallVprinterr("%d", 1), nullptr);
        EXPECT_EQ(LibVlc.libvlc_errmsg(), nullptr);
        EXPECT_EQ(LibVlc.libvlc_audio_get_delay(nullptr), 0);
        EXPECT_EQ(LibVlc.libvlc_video_get_adjust_float(nullptr, 0), 0.0f);
        EXPECT_EQ(LibVlc.libvlc_media_new_fd(nullptr, 0), nullptr);
        EXPECT_EQ(LibVlc.libvlc_video_set_spu_delay(nullptr, 5), -1);
        LibVlc.libvlc_media_player_set_video_title_display(nullptr, libvlc_position_center, 0);
        EXPECT_EQ(LibVlc.libvlc_audio_equalizer_get_amp_at_index(nullptr, 0), 0.0f);

        const char* expected[] = {
            "libvlc_video_get_size require libvlc 1.1.0",
            "libvlc_printerr require libvlc 1.1.0",
            "libvlc_vprinterr require libvlc 1.1.0",
            "libvlc_errmsg require libvlc 1.1.0",
            "libvlc_audio_get_delay require libvlc 1.1.1",
            "libvlc_video_get_adjust_float require libvlc 1.1.1",
            "libvlc_media_new_fd require libvlc 1.1.5",
            "libvlc_video_set_spu_delay require libvlc 2.0.0",
            "libvlc_media_player_set_video_title_display require libvlc 2.1.0",
            "libvlc_audio_equalizer_get_amp_at_index require libvlc 2.2.0",
        };
        // Exactly one stop box per call, in call order, each titled "libvlc", with no owner window
        // and naming the first version that has the export.
        ASSERT_EQ(boxes.Calls().size(), std::size(expected));
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            const TMessageBoxCall& call = boxes.Calls()[static_cast<qsizetype>(i)];
            EXPECT_EQ(call.Text.toStdString(), expected[i]);
            EXPECT_EQ(call.Title, QStringLiteral("libvlc"));
            EXPECT_EQ(call.Icon, TMessageIcon::Stop);
            EXPECT_EQ(call.Owner, nullptr);
        }

        // Too old for media items: making one shows the box and gives no item.
        boxes.Clear();
        TVlcLibrary library;
        // The media constructor goes through libvlc_media_new_location, whose group is 1.1.0, so
        // only its placeholder's box appears and no handle is made.
        TVlcMedia media(&library, QStringLiteral("http://127.0.0.1/stream.ts"));
        EXPECT_EQ(media.GetHandle(), nullptr);
        ASSERT_EQ(boxes.Calls().size(), 1);
        EXPECT_EQ(boxes.Calls()[0].Text,
                  QStringLiteral("libvlc_media_new_location require libvlc 1.1.0"));
    });
}

TEST(VlcBindingTest, InstanceVersionIsZeroAndNotKeptBeforeTheLoad) {
    InFreshProcess([] {
        setenv("FAKE_LIBVLC_VERSION", "2.0.3", 1);
        TVlcLibrary library;
        // An instance made before any load reports 0, yet after the load it reports the new
        // version, so GetVersion reads the current global instead of a copy taken at construction.
        EXPECT_EQ(library.GetVersion(), 0u);
        LibVlcLoad(FakeLibVlcFolder("full"));
        EXPECT_EQ(library.GetVersion(), 0x20003u);
    });
}

TEST(VlcBindingTest, UnusableLibraryMakesEveryPlayerOperationDoNothing) {
    InFreshProcess([] {
        LibVlcLoad(FakeLibVlcFolder("no_libvlc_get_version"));
        MessageBoxRecorder boxes;
        QWidget window;
        // The player is deleted by hand before the window so that its destructor, too, runs before
        // the box check at the end.
        auto* player = new TVlcPlayer(&window);
        EXPECT_EQ(player->GetPlayer(), nullptr);
        player->Play(QStringLiteral("http://127.0.0.1/stream.ts"));
        player->PlaySiteLink(QStringLiteral("http://www.tubevista.example/watch"), 1000);
        player->PlayFirstSubItem();
        player->SetAudioVolume(100);
        player->SetAudioTrack(1);
        player->SetDeinterlaceFilter(deON);
        player->SetTitleShow(true);
        player->SetViewTeletext(true);
        player->BindVideoWindow();
        player->Stop();
        EXPECT_EQ(player->GetState(), 0);
        EXPECT_FALSE(player->IsPlaying());
        EXPECT_EQ(player->LastError(), "");
        delete player;
        // No placeholder box was shown either, so on an unusable library the player operations
        // return before they reach any slot.
        EXPECT_TRUE(boxes.Calls().isEmpty());
    });
}
