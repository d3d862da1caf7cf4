/*
 * Watches a region of the X root window from a thread of its own and tells which learned picture
 * shows there. Fetch reduces the region to rows of pieces holding mean red, green and blue;
 * Capture averages such fetches into a reference; SetReferences weighs each value by how well it
 * tells references apart against how much it moves within one of them. Arm wakes Run, which
 * fetches about every millisecond and passes each fetch to Follow. Follow records when the old
 * picture went, what stood in between, and when the target appeared and began moving, which Seen
 * and Trail read afterwards. lock guards the watch state and references, connectionLock guards the
 * X connection, and Open must succeed before anything fetches.
 */
#include "tools/bench/TFrameWatcher.h"

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>

namespace {

// Each fetch has Rows lines of Pieces runs, three colour means each: 8 × 16 × 3 = 384 values for
// every picture.
constexpr int Rows = 8;
constexpr int Pieces = 16;
constexpr int FeatureCount = Rows * Pieces * 3;
// A fetch shows the nearest reference when the next nearest is at least this much farther.
constexpr double ClearlyNearer = 2.0;
// The pause between the watching thread's fetches, which paces it to about one fetch each
// millisecond plus the fetch's own time.
constexpr auto SamplePause = std::chrono::microseconds(1000);
// Variance (colour units squared) below which a value counts as standing still.
constexpr double VarianceFloor = 4;
// The sleep between Capture's fetches: a 4000 ms capture gathers at most about 200 fetches, and
// fewer because each fetch takes time too.
constexpr auto CapturePause = std::chrono::milliseconds(20);
// Root-mean-square difference between two fetches above which the picture changed: a still
// picture fetched twice gives exactly the same values.
constexpr double ChangeFloor = 0.3;

} // namespace

// Weighted root-mean-square difference. Vectors of unequal size, or empty ones, are infinitely far
// apart, and weights of the wrong length are ignored. Unweighted, {0,0} against {3,4} gives
// (9+16)/2 = 12.5, whose root is about 3.54.
double TFrameWatcher::Distance(const std::vector<float>& a, const std::vector<float>& b,
                               const std::vector<double>& weights) {
    if (a.size() != b.size() || a.empty())
        return std::numeric_limits<double>::infinity();
    const bool weighted = weights.size() == a.size();
    double sum = 0;
    double total = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        const double w = weighted ? weights[i] : 1.0;
        sum += w * d * d;
        total += w;
    }
    return std::sqrt(sum / total);
}

// Uses the weights from SetReferences; it takes lock because they may be replaced at the same
// moment.
double TFrameWatcher::Distance(const TPicture& a, const TPicture& b) const {
    std::lock_guard<std::mutex> guard(lock);
    return Distance(a.Features, b.Features, weights);
}

// Its single fetch equals its features, so SetReferences gives it zero variance and zero noise.
TFrameWatcher::TPicture TFrameWatcher::Black() {
    TPicture black;
    black.Name = QStringLiteral("black");
    black.Features.assign(FeatureCount, 0.0f);
    black.Fetches = {black.Features};
    return black;
}

TFrameWatcher::~TFrameWatcher() {
    {
        std::lock_guard<std::mutex> guard(lock);
        // stopping is set under lock before the notify, so Run's wait predicate cannot miss it;
        // the thread is joined before the connection it fetches through is closed.
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
    if (connection != nullptr)
        xcb_disconnect(connection);
}

bool TFrameWatcher::Open() {
    int screenNumber = 0;
    // A null display name takes DISPLAY, and screenNumber receives that display's default screen.
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        error = QStringLiteral("cannot connect to the X server of DISPLAY");
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        error = QStringLiteral("the X server has no screen %1").arg(screenNumber);
        return false;
    }
    const xcb_screen_t* screen = screens.data;
    root = screen->root;
    rootWidth = screen->width_in_pixels;
    rootHeight = screen->height_in_pixels;

    // Fetch reads pixels as 32-bit words 0x..RRGGBB: that needs a 24-bit true-colour root
    // stored in 32 bits, as Xvfb and common desktops have.
    bool fitting = false;
    // Only the root visual is judged: its id is searched for under every allowed depth, and its
    // depth and colour masks are compared.
    for (xcb_depth_iterator_t depths = xcb_screen_allowed_depths_iterator(screen); depths.rem > 0;
         xcb_depth_next(&depths)) {
        for (xcb_visualtype_iterator_t visuals = xcb_depth_visuals_iterator(depths.data);
             visuals.rem > 0; xcb_visualtype_next(&visuals)) {
            const xcb_visualtype_t* visual = visuals.data;
            if (visual->visual_id == screen->root_visual)
                fitting = depths.data->depth == 24 && visual->red_mask == 0xff0000 &&
                          visual->green_mask == 0xff00 && visual->blue_mask == 0xff;
        }
    }
    bool thirtyTwoBits = false;
    // The last listed pixmap format of depth 24 decides the pixel size.
    for (xcb_format_iterator_t formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0;
         xcb_format_next(&formats))
        if (formats.data->depth == 24)
            thirtyTwoBits = formats.data->bits_per_pixel == 32;
    if (!fitting || !thirtyTwoBits) {
        error = QStringLiteral("the X screen is not 24-bit true colour in 32-bit pixels");
        return false;
    }
    // The thread starts only after every check has passed, and it then sleeps until Arm.
    thread = std::thread([this] { Run(); });
    return true;
}

void TFrameWatcher::SetRegion(const QRect& value) {
    std::lock_guard<std::mutex> guard(lock);
    // Clipped to the root window so fetches never ask outside the screen. A region wholly outside
    // becomes empty, and Run then skips fetching.
    region = value.intersected(QRect(0, 0, rootWidth, rootHeight));
}

bool TFrameWatcher::Fetch(const QRect& area, std::vector<float>& features) {
    // Zeroed first, so rows whose reply failed stay 0. Areas narrower than Pieces or lower than
    // Rows pixels are not read at all.
    features.assign(FeatureCount, 0.0f);
    if (area.width() < Pieces || area.height() < Rows)
        return false;
    // All rows are asked for before the first reply is awaited: one round trip.
    xcb_get_image_cookie_t cookies[Rows];
    // Each row is a one-pixel line through the centre of its band: in a 480-high area, row 0 lies
    // at top + 480·1/16 = 30 and row 7 at 480·15/16 = 450.
    for (int row = 0; row < Rows; ++row)
        cookies[row] =
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(area.left()),
                          std::int16_t(area.top() + area.height() * (2 * row + 1) / (2 * Rows)),
                          std::uint16_t(area.width()), 1, 0xffffffffu);
    bool complete = true;
    for (int row = 0; row < Rows; ++row) {
        xcb_generic_error_t* failure = nullptr;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, cookies[row], &failure);
        if (reply == nullptr) {
            std::free(failure);
            complete = false;
            continue;
        }
        // Each pixel is one 32-bit word, as Open checked; a reply may hold fewer pixels than were
        // asked for, so the smaller count is used.
        const int length = std::min(xcb_get_image_data_length(reply) / 4, area.width());
        const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
        for (int piece = 0; piece < Pieces; ++piece) {
            // Integer division splits the row: for length 100, piece 0 covers 0 to 5 and piece 1
            // covers 6 to 11.
            const int from = length * piece / Pieces;
            const int to = length * (piece + 1) / Pieces;
            double red = 0, green = 0, blue = 0;
            for (int x = from; x < to; ++x) {
                red += (data[x] >> 16) & 0xff;
                green += (data[x] >> 8) & 0xff;
                blue += data[x] & 0xff;
            }
            // max keeps a piece with no pixels, which a short reply can give, from dividing by
            // zero; such a piece stays at 0.
            const double count = std::max(1, to - from);
            float* out = &features[std::size_t((row * Pieces + piece) * 3)];
            out[0] = float(red / count);
            out[1] = float(green / count);
            out[2] = float(blue / count);
        }
        std::free(reply);
    }
    return complete;
}

// The region is read once at the start, then fetches run until sampleMs has passed, with at least
// one fetch. Incomplete fetches are dropped. Features is the mean of the fetches kept, and Fetches
// keeps each one for SetReferences; when none is kept, the features stay empty, which Distance
// treats as infinitely far.
TFrameWatcher::TPicture TFrameWatcher::Capture(const QString& name, int sampleMs) {
    QRect area;
    {
        std::lock_guard<std::mutex> guard(lock);
        area = region;
    }
    std::vector<std::vector<float>> fetches;
    std::vector<float> features;
    const auto end = TClock::now() + std::chrono::milliseconds(sampleMs);
    do {
        {
            std::lock_guard<std::mutex> guard(connectionLock);
            if (Fetch(area, features))
                fetches.push_back(features);
        }
        std::this_thread::sleep_for(CapturePause);
    } while (TClock::now() < end);
    TPicture picture;
    picture.Name = name;
    if (fetches.empty())
        return picture;
    picture.Features.assign(FeatureCount, 0.0f);
    for (const std::vector<float>& fetch : fetches)
        for (int i = 0; i < FeatureCount; ++i)
            picture.Features[std::size_t(i)] += fetch[std::size_t(i)] / float(fetches.size());
    picture.Fetches = std::move(fetches);
    return picture;
}

void TFrameWatcher::SetReferences(const std::vector<TPicture>& pictures,
                                  std::size_t firstToTellApart) {
    // Weight of a value: how much it differs from one picture to the next among those to
    // be told apart, over its largest variance within a picture. What moves counts little,
    // and so does what all of them share (a test pattern's bars): otherwise a frame from
    // another point of a picture's motion lies farther from its own picture than the
    // pictures lie from one another, and is not recognised.
    std::vector<double> between(FeatureCount, 0.0);
    // between is each value's population variance across the references from firstToTellApart on.
    // It stays 0 when fewer than two of them are to be told apart.
    if (firstToTellApart + 1 < pictures.size()) {
        const double count = double(pictures.size() - firstToTellApart);
        for (int i = 0; i < FeatureCount; ++i) {
            double sum = 0;
            double squares = 0;
            for (std::size_t p = firstToTellApart; p < pictures.size(); ++p) {
                const double value = pictures[p].Features[std::size_t(i)];
                sum += value;
                squares += value * value;
            }
            between[std::size_t(i)] =
                std::max(0.0, squares / count - (sum / count) * (sum / count));
        }
    }
    // variance is, for each value, the largest spread of any reference's fetches around that
    // reference's own mean.
    std::vector<double> variance(FeatureCount, 0.0);
    for (const TPicture& picture : pictures)
        for (int i = 0; i < FeatureCount; ++i) {
            double sum = 0;
            for (const std::vector<float>& fetch : picture.Fetches) {
                const double d = double(fetch[std::size_t(i)]) - picture.Features[std::size_t(i)];
                sum += d * d;
            }
            if (!picture.Fetches.empty())
                variance[std::size_t(i)] =
                    std::max(variance[std::size_t(i)], sum / double(picture.Fetches.size()));
        }
    std::vector<double> computed(FeatureCount);
    // The floor keeps weights finite and pulls them towards 1 for quiet values. With between 100
    // and variance 0 the weight is 104/4 = 26; with between 100 and variance 396 it is 104/400 =
    // 0.26.
    for (int i = 0; i < FeatureCount; ++i)
        computed[std::size_t(i)] =
            (between[std::size_t(i)] + VarianceFloor) / (variance[std::size_t(i)] + VarianceFloor);
    std::vector<TPicture> judged = pictures;
    // Each reference's Noise is the mean weighted distance of its fetches from its own features
    // under the new weights.
    for (TPicture& picture : judged) {
        double noise = 0;
        for (const std::vector<float>& fetch : picture.Fetches)
            noise += Distance(fetch, picture.Features, computed);
        picture.Noise = picture.Fetches.empty() ? 0 : noise / double(picture.Fetches.size());
    }
    // Swapped in together under lock, so Nearest on the watching thread always sees references and
    // weights that belong together.
    std::lock_guard<std::mutex> guard(lock);
    references = std::move(judged);
    weights = std::move(computed);
    // Found by name: the last reference named like Black() wins, and -1 means there is none.
    blackReference = -1;
    for (std::size_t i = 0; i < references.size(); ++i)
        if (references[i].Name == Black().Name)
            blackReference = int(i);
}

std::vector<TFrameWatcher::TPicture> TFrameWatcher::References() const {
    std::lock_guard<std::mutex> guard(lock);
    return references;
}

// The caller holds lock. Only a second nearest at least ClearlyNearer times as far makes the
// result clear: best 5 with second 12 is clear, but with second 9 it is not. With one reference
// the second stays infinite, so any finite best is clear.
int TFrameWatcher::Nearest(const std::vector<float>& features, bool* clearly) const {
    int nearest = -1;
    double best = std::numeric_limits<double>::infinity();
    double second = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < references.size(); ++i) {
        const double d = Distance(features, references[i].Features, weights);
        if (d < best) {
            second = best;
            best = d;
            nearest = int(i);
        } else if (d < second) {
            second = d;
        }
    }
    *clearly = nearest >= 0 && second >= best * ClearlyNearer;
    return nearest;
}

// A single fetch from the caller's thread, sharing the connection with Run through connectionLock.
// It gives -1 when the fetch is incomplete or no reference is clearly nearest.
int TFrameWatcher::NearestNow() {
    QRect area;
    {
        std::lock_guard<std::mutex> guard(lock);
        area = region;
    }
    std::vector<float> features;
    {
        std::lock_guard<std::mutex> guard(connectionLock);
        if (!Fetch(area, features))
            return -1;
    }
    std::lock_guard<std::mutex> guard(lock);
    bool clearly = false;
    const int nearest = Nearest(features, &clearly);
    return clearly ? nearest : -1;
}

void TFrameWatcher::Arm(int reference, int previousReference) {
    {
        std::lock_guard<std::mutex> guard(lock);
        // Resets all of the previous watch's results before waking the thread, so Follow starts
        // with nothing seen, no trail and no earlier fetch to measure intervals from.
        target = reference;
        previous = previousReference;
        seen = false;
        trail = TTrail();
        lastFeatures.clear();
        changes.clear();
        haveLastSend = false;
        armed = true;
    }
    wake.notify_all();
}

void TFrameWatcher::Disarm() {
    // A fetch already under way finishes, but Run drops its result, because it checks armed again
    // before calling Follow.
    std::lock_guard<std::mutex> guard(lock);
    armed = false;
}

bool TFrameWatcher::Seen(TClock::time_point* at, TClock::time_point* notBefore) const {
    std::lock_guard<std::mutex> guard(lock);
    // at and notBefore are written only when seen is true; otherwise they keep whatever the caller
    // had.
    if (seen) {
        *at = seenAt;
        *notBefore = seenNotBefore;
    }
    return seen;
}

TFrameWatcher::TTrail TFrameWatcher::Trail() const {
    std::lock_guard<std::mutex> guard(lock);
    return trail;
}

double TFrameWatcher::MeanSamplePeriodMs() const {
    std::lock_guard<std::mutex> guard(lock);
    // sampledTime and sampleCount are not reset by Arm, so this is the mean gap between send times
    // over all armed watches so far.
    if (sampleCount == 0)
        return 0;
    return std::chrono::duration<double, std::milli>(sampledTime).count() / double(sampleCount);
}

// The watching thread: one fetch about every millisecond while armed; asleep otherwise.
void TFrameWatcher::Run() {
    std::vector<float> features;
    for (;;) {
        QRect area;
        {
            std::unique_lock<std::mutex> guard(lock);
            // Sleeps until Arm or the destructor notifies, with no polling while disarmed.
            wake.wait(guard, [this] { return stopping || armed; });
            if (stopping)
                return;
            area = region;
        }
        // An empty region, before SetRegion or after clipping, is not fetched; the thread keeps
        // pacing until a region is set or the watch ends.
        if (area.isEmpty()) {
            std::this_thread::sleep_for(SamplePause);
            continue;
        }
        // The fetch runs outside lock, so Seen and Trail are not held up for a round trip;
        // connectionLock alone orders it against Capture and NearestNow.
        const TClock::time_point sent = TClock::now();
        bool fetched;
        {
            std::lock_guard<std::mutex> guard(connectionLock);
            fetched = Fetch(area, features);
        }
        const TClock::time_point received = TClock::now();
        {
            std::lock_guard<std::mutex> guard(lock);
            // armed is checked again: Disarm may have ended the watch during the fetch, and that
            // result is then dropped.
            if (armed) {
                if (haveLastSend) {
                    sampledTime += sent - lastSend;
                    ++sampleCount;
                }
                // An incomplete fetch still counts in the sampling period but is not judged.
                if (fetched)
                    Follow(features, sent, received);
                lastSend = sent;
                haveLastSend = true;
                lastReceived = received;
            }
        }
        std::this_thread::sleep_for(SamplePause);
    }
}

// One fetch of an armed watch: the old picture going, black or whatever stood in between,
// the new picture showing, then moving. Caller holds lock.
void TFrameWatcher::Follow(const std::vector<float>& features, TClock::time_point sent,
                           TClock::time_point received) {
    // Once the target is seen, only change matters. A change is a fetch whose unweighted distance
    // from the last one exceeds ChangeFloor. The picture counts as moving when the last
    // MovingChanges changes fall within MovingWindow; the watch then ends itself, with MovingAt at
    // the first of those changes.
    if (seen) {
        if (!lastFeatures.empty() && Distance(features, lastFeatures) > ChangeFloor) {
            changes.push_back(received);
            while (changes.size() > std::size_t(MovingChanges))
                changes.pop_front();
            if (changes.size() == std::size_t(MovingChanges) &&
                changes.back() - changes.front() <= MovingWindow) {
                trail.Moving = true;
                trail.MovingAt = changes.front();
                armed = false;
            }
        }
        lastFeatures = features;
        return;
    }
    bool clearly = false;
    const int nearest = Nearest(features, &clearly);
    // Gone is set by the first fetch whose nearest differs from the previous picture, clear or
    // not. With previous at -1, the first fetch that has any nearest reference sets it.
    if (!trail.Gone && nearest != previous) {
        trail.Gone = true;
        trail.GoneAt = received;
    }
    if (nearest == blackReference && clearly) {
        ++trail.BlackFetches;
        // Each clearly black fetch adds the time since the last fetch's reply, so BlackMs sums the
        // intervals that ended in black.
        if (haveLastSend)
            trail.BlackMs +=
                std::chrono::duration<double, std::milli>(received - lastReceived).count();
    }
    if (nearest == target && clearly) {
        seen = true;
        seenAt = received;
        // The send time of the fetch before this one is the earliest the picture can have
        // appeared. A previous send at 100 ms and this reply at 103 ms bound the moment to 100 to
        // 103 ms.
        seenNotBefore = haveLastSend ? lastSend : sent;
        lastFeatures = features;
        return;
    }
    // Between the old picture going and the target showing, each clear reference, or unclear, is
    // listed once in order of first appearance; black and the old picture itself can appear here
    // too.
    if (trail.Gone) {
        const QString name = clearly && nearest >= 0 ? references[std::size_t(nearest)].Name
                                                     : QStringLiteral("unclear");
        if (!trail.Meanwhile.contains(name))
            trail.Meanwhile.append(name);
    }
}
