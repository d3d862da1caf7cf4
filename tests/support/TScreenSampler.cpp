/*
 * Samples eight one-pixel rows of a screen region from a background thread that has its own X
 * connection, and keeps three atomic counters: reads, black reads and changes. Start connects,
 * checks for a 24-bit root window and starts Run. Run loops until the destructor sets stopping.
 * Reset sets a flag that Run clears after zeroing the counters, and it blocks until that happens.
 * The destructor joins the thread before disconnecting, because Run uses the connection until it
 * returns.
 */
#include "tests/support/TScreenSampler.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

// The number of rows read per sample. A black read is judged against all Rows × width pixels.
constexpr int Rows = 8;
// A pixel whose brightest colour value is at most this is black (a picture's dark parts
// rarely are, all of them).
constexpr unsigned DarkLevel = 24;
// The sleep between samples, and the poll interval of Reset.
constexpr auto Pause = std::chrono::milliseconds(2);

} // namespace

TScreenSampler::TScreenSampler(const QRect& value) : region(value) {}

TScreenSampler::~TScreenSampler() {
    stopping = true;
    if (thread.joinable())
        thread.join();
    if (connection != nullptr)
        xcb_disconnect(connection);
}

// The X server chosen by $DISPLAY reports the screen number, and the iterator is advanced to that
// root. Pixels are later read as 32-bit words with red, green and blue in the low 24 bits, so any
// other root depth is refused. On failure the connection is kept, and the destructor closes it.
bool TScreenSampler::Start() {
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0)
        return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0 || screens.data->root_depth != 24)
        return false;
    root = screens.data->root;
    thread = std::thread([this] { Run(); });
    return true;
}

// Returns at once if the thread was never started. Otherwise it waits until Run has consumed the
// flag.
void TScreenSampler::Reset() {
    resetting = true;
    while (resetting && thread.joinable())
        std::this_thread::sleep_for(Pause);
}

void TScreenSampler::Run() {
    std::vector<std::uint32_t> last;
    std::vector<std::uint32_t> now;
    while (!stopping) {
        // The reset is done on the sampler thread so the counters and last are cleared between two
        // samples and never in the middle of one.
        if (resetting) {
            reads = 0;
            blackReads = 0;
            changes = 0;
            last.clear();
            resetting = false;
        }
        // All row requests are sent before any reply is awaited, so they travel in one round trip.
        // A row sits in the middle of its band: for a height of 80, rows fall at top+5, top+15,
        // and so on up to top+75.
        xcb_get_image_cookie_t cookies[Rows];
        for (int row = 0; row < Rows; ++row)
            cookies[row] = xcb_get_image(
                connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(region.left()),
                std::int16_t(region.top() + region.height() * (2 * row + 1) / (2 * Rows)),
                std::uint16_t(region.width()), 1, 0xffffffffu);
        now.clear();
        bool complete = true;
        for (int row = 0; row < Rows; ++row) {
            xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, cookies[row], nullptr);
            if (reply == nullptr) {
                complete = false;
                continue;
            }
            const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
            now.insert(now.end(), data, data + xcb_get_image_data_length(reply) / 4);
            std::free(reply);
        }
        // A sample with a missing row is dropped entirely and is not counted.
        if (complete && !now.empty()) {
            std::size_t bright = 0;
            for (std::uint32_t pixel : now) {
                const unsigned r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
                if (std::max({r, g, b}) > DarkLevel)
                    ++bright;
            }
            ++reads;
            // Example: 8 rows of width 100 give 800 pixels. The read is black when at most 24 of
            // them are brighter than DarkLevel.
            if (double(bright) <= BlackShare * double(now.size()))
                ++blackReads;
            // The first complete read after a start or Reset has nothing to compare against, so it
            // never counts as a change.
            if (!last.empty() && last != now)
                ++changes;
            last.swap(now);
        }
        std::this_thread::sleep_for(Pause);
    }
}
