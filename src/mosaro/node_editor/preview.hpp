#pragma once
// Value previews: node values drawn small (hover tooltips, node bodies, the
// run tab's rows) or large (the editor's preview panel).
//
//   render_value_inline(value, cache, "hover:out:3:image");
//   render_value_panel(value, cache, "preview_out:3:image", {.max_w = 600});
//
// Inline, the first form that fits is drawn:
//   colour   a list of exactly 4 numbers: an 18x18 swatch "##col", then
//            "(r, g, b, a)" with 3 decimals
//   pair     a list of 2 numbers: "(x, y)" with 3 decimals
//   bool     "true" / "false"
//   int      decimal; float: 6 significant digits ("2", "2.5e+06", "nan", "-inf")
//   series   a list of at least 2 numbers (the first 16 items are tested, the
//            rest need only convert, text included) or a 1-D array of at least
//            2 elements: "series[N]" (at most 2048 points), a plot while hovered
//   image    a uint8 array shaped HxW or HxWxC with C 1, 3 or 4: "WxH" and the
//            image scaled into max_w x max_h and the width left in the window
//   text     anything else: its JSON text on one line (", " and ": ", keys in
//            the dict's own order), cut after 240 characters with "...", the
//            whole text in a tooltip while hovered; a value JSON cannot
//            express shows its repr instead
// (Numbers are ints and floats, never bools.) The panel draws a series as a
// plot (at most 8192 points; a 4-number colour too), an image through the
// inline preview with the panel's limits, and anything else as JSON indented
// by 2, wrapped, cut after 4096 characters.
//
// Lengths are counted in characters (code points) and texts are cut between
// characters. Long values are never written out whole: the writers stop a
// little past what is drawn, and the text of a hover tooltip stops after
// TOOLTIP_MAX_CHARS characters. A tooltip shows as much of a text as the
// display holds, wrapped to the display's width when a narrower column would
// not fit on the screen, and ends with a mark of what follows.
//
// Failures never leave a preview: an image that cannot be shown reads "image
// preview error: <Kind>" in red, any other failure "preview error: <Kind>",
// each with the error's message in a tooltip while hovered. A list that only
// looks like a series (16 numbers, then something that is not one) is shown
// as text.
//
// Inside a tooltip (a port's or a link's last value) nothing can be hovered:
// what a hover would show there (a series' plot, an error's message, the rest
// of a cut text) is drawn in the tooltip at once, within the same limits.
//
// Textures. Images are drawn from a PreviewTextureCache that the caller owns
// and passes in, under a key the caller chooses per place shown ("hover:...",
// "preview_out:3:image", "3:image"); one key shows different values over time.
// An image is uploaded the first time it is shown under its key and again only
// when another array object (another serial), size, channel count or element
// type comes; an array object is immutable, so the same object never needs a
// new upload. The cache owns its textures: whatever removes an entry releases
// its texture first, and the cache releases what it still holds when it goes.
// The previews never record which keys they used: callers collect them and
// prune the rest with cleanup_unused_textures.
//
// Everything runs on the interface thread inside a Dear ImGui frame (series
// plots also need a current plot_canvas context; without one they read
// "(plot)"), with the texture backend's graphics context current.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "mosaro/compat.hpp"
#include "mosaro/core/unicode.hpp"  // clip_chars, DRAWN_TEXT_MAX_CHARS
#include "mosaro/core/value.hpp"

namespace mosaro {

namespace platform {
class TextureBackend;
}

// ---------------------------------------------------------------------------
// Images and their texture cache

// What an image was uploaded as. Two fingerprints are equal exactly when they
// come from the same array object with the same size, channel count and
// element type. `identity` is the array's serial number (NdArray::serial),
// never an address, so a new array at a freed address is a new identity.
struct ImageFingerprint {
    std::int64_t w = 0;
    std::int64_t h = 0;
    std::int64_t c = 1;
    std::string dtype;
    std::uint64_t identity = 0;

    bool operator==(const ImageFingerprint&) const = default;
    MOSARO_RECORD(ImageFingerprint, w, h, c, dtype, identity)
};

// An image-like array: w the second extent, h the first, c the third (1 for
// two extents); dtype the element type's name ("uint8", "float64").
struct ImageSpec {
    std::int64_t w = 0;
    std::int64_t h = 0;
    std::int64_t c = 1;
    std::string dtype;
    ImageFingerprint fp;

    bool operator==(const ImageSpec&) const = default;
    MOSARO_RECORD(ImageSpec, w, h, c, dtype, fp)
};

// One cached texture: made by the cache's backend from an image of w x h
// pixels with c channels, whose fingerprint it keeps.
struct TextureEntry {
    unsigned tex = 0;  // the backend's texture id; 0: none
    std::int64_t w = 0;
    std::int64_t h = 0;
    std::int64_t c = 0;
    std::optional<ImageFingerprint> fp;  // absent: matches no image

    bool operator==(const TextureEntry&) const = default;
};

// Cache keys, e.g. the keys a frame's hover previews used.
using TextureKeySet = std::set<std::string, std::less<>>;
// Nodes taken out of key sets that are filled anew every frame: an insert
// takes one back (and its text's storage) instead of allocating, so that a
// steady frame allocates nothing. Storage only: a copy starts with none.
struct SpareKeyNodes {
    std::vector<TextureKeySet::node_type> nodes;

    SpareKeyNodes() = default;
    SpareKeyNodes(const SpareKeyNodes&) noexcept {}
    SpareKeyNodes(SpareKeyNodes&&) noexcept = default;
    SpareKeyNodes& operator=(const SpareKeyNodes&) noexcept { return *this; }
    SpareKeyNodes& operator=(SpareKeyNodes&&) noexcept = default;
    ~SpareKeyNodes() = default;
};
void insert_reusing(TextureKeySet& keys, SpareKeyNodes& spare, std::string_view key);
void clear_keeping(TextureKeySet& keys, SpareKeyNodes& spare);

// Preview textures by cache key, and the backend that makes and releases them.
// Owns its textures (see Textures above). It also keeps what the previews
// drawn with it measured of values' texts for their tooltips (see
// InlinePreviewOptions::owner). Not copyable; the editor keeps one per
// editor in the tile state, held by shared_ptr.
class PreviewTextureCache {
public:
    using Entries = std::map<std::string, TextureEntry, std::less<>>;

    // A null backend means OpenGL textures (platform::GlTextureBackend), made
    // on the first upload, so a cache that never shows an image needs no
    // graphics context.
    explicit PreviewTextureCache(std::shared_ptr<platform::TextureBackend> backend = nullptr);
    ~PreviewTextureCache();  // releases the textures it still holds; release failures are ignored
    PreviewTextureCache(const PreviewTextureCache&) = delete;
    PreviewTextureCache& operator=(const PreviewTextureCache&) = delete;

    platform::TextureBackend& backend();

    const Entries& entries() const noexcept { return _entries; }
    const TextureEntry* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    std::size_t size() const noexcept { return _entries.size(); }
    bool empty() const noexcept { return _entries.empty(); }

    // Stores an entry under key, which from then on owns its texture; an entry
    // already there is released first (see release).
    void put(std::string_view key, TextureEntry entry);
    // Releases the entry's texture, then removes the entry; nothing when the
    // key is absent. When the release throws, the entry stays and the error
    // reaches the caller.
    void release(std::string_view key);

    // The sizes of the whole texts the previews measured for their tooltips,
    // kept while the values' owners keep them (defined by the previews).
    struct MeasuredTexts;
    MeasuredTexts& measured_texts();

private:
    std::shared_ptr<platform::TextureBackend> _backend;
    Entries _entries;
    std::unique_ptr<MeasuredTexts> _measured_texts;
};

// Releases and removes every entry whose key begins with key_prefix (compared
// byte for byte; "" matches every key) and is not in used_keys. A release that
// throws leaves its entry in place and does not stop the others; the first
// such error is rethrown once all are done.
void cleanup_unused_textures(PreviewTextureCache& tex_cache, std::string_view key_prefix,
                             const TextureKeySet& used_keys);

// ---------------------------------------------------------------------------
// Drawing

struct InlinePreviewOptions {
    double max_w = 280.0;  // widest an image is drawn; also the series plot's width
    double max_h = 220.0;  // tallest an image is drawn; the series plot takes at most 120
    // What keeps value alive and unchanged (the stored run it comes from),
    // when there is one. A tooltip says how much of a value's text follows
    // what it shows, which takes writing the text whole: with an owner that
    // is done once while the tooltip stays open, without one in every frame.
    std::shared_ptr<const void> owner;
};

// Draws a compact preview of value at the cursor (forms above). Never throws.
void render_value_inline(const Value& value, PreviewTextureCache& tex_cache, std::string_view cache_key,
                         const InlinePreviewOptions& options = {});

struct PanelPreviewOptions {
    double max_w = 820.0;
    double max_h = 520.0;
    std::shared_ptr<const void> owner;  // as for InlinePreviewOptions
};

// Draws a large preview of value at the cursor: plot, image or wrapped text.
// Never throws.
void render_value_panel(const Value& value, PreviewTextureCache& tex_cache, std::string_view cache_key,
                        const PanelPreviewOptions& options = {});

// ---------------------------------------------------------------------------
// The decisions behind the drawing, as plain functions.

inline constexpr std::size_t INLINE_TEXT_MAX_CHARS = 240;
inline constexpr std::size_t PANEL_TEXT_MAX_CHARS = 4096;
// The most of a value's text that a tooltip takes (a cut value): far more
// than a panel or a row draws, since the tooltip is where a cut text is
// read whole, and more than a screen holds. Its mark counts the rest.
inline constexpr std::size_t TOOLTIP_MAX_CHARS = 65536;
// Tooltip texts wrap at this many font sizes, or at the display's width when
// the text would be taller than the display in that column.
inline constexpr float TOOLTIP_WRAP_EMS = 60.0f;
// The longest rest of a tooltip text whose characters the mark under it
// counts ("... 1,234 more characters"); of a longer rest it gives the size
// ("... 9.5 MB more"), which costs nothing to know.
inline constexpr std::size_t TOOLTIP_COUNTED_BYTES = 65536;

// An int or a float; a bool is not a number.
bool _is_number(const Value& v) noexcept;

// The ImageSpec of an array shaped HxW, or HxWxC with C 1, 3 or 4 (sizes of 0
// and every element type pass); nullopt for anything else.
std::optional<ImageSpec> _try_image_spec(const Value& v);

// The series in v, at most max_points values; nullopt when v is none. A list
// needs at least 2 items, its first 16 numbers; each of its first max_points
// items must convert (to_float: text is parsed), or it is no series. A 1-D
// array needs at least 2 elements. NaN and infinities pass through.
std::optional<std::vector<double>> _try_series_1d(const Value& v, std::size_t max_points = 2048);

// The inline form of a value and what it draws.
struct InlineForm {
    enum class Kind { Colour, Pair, Bool, Int, Float, Series, Image, Text };
    Kind kind = Kind::Text;
    std::string label;            // the disabled text drawn (all forms but Image and Text)
    std::vector<double> numbers;  // Colour: r, g, b, a; Series: its values
    std::optional<ImageSpec> image;
};
InlineForm _inline_form(const Value& v);

// The size an image of w x h is drawn at, within max_w x max_h and the width
// avail_x left in the window: scaled to fill the bounds keeping its aspect
// (1 pixel at least on each side). With no width left (avail_x <= 0) the
// height bound alone decides; a scale that is not finite or not positive
// draws the image at its own size.
ImVec2 _image_draw_size(double w, double h, double max_w, double max_h, double avail_x);

enum class SeriesPlotKind { Tooltip, Panel };

// How a series is plotted: either a message to draw instead ("series is
// empty", "series contains non-finite values"), or the plot's size and axis
// limits (x from 0 to n-1; y from the extremes less and plus a margin).
// avail_x is the width left in the window (the panel plot's width bound).
struct SeriesPlotParams {
    std::string_view message;  // one of those two texts, drawn frame after frame without a copy
    ImVec2 size{};
    double x_max = 0.0;
    double y_min = 0.0;
    double y_max = 0.0;
};
SeriesPlotParams _series_plot_params(std::span<const double> vals, SeriesPlotKind kind, double max_w, double max_h,
                                     double avail_x);

// The preview text of a value, at most max_chars characters: its JSON text
// (one spaced line, or indented by 2 when `indented`), or its repr when JSON
// cannot express it. A longer text is cut after max_chars characters and
// "..." is appended (clipped is then true).
struct PreviewText {
    std::string text;
    bool clipped = false;
};
PreviewText _preview_text(const Value& v, bool indented, std::size_t max_chars);

// Text from data drawn into an open tooltip, wrapped as _tooltip_wrap_width
// says for the room left in it (ix::tooltip_room): whole when it fits,
// otherwise the lines that fit and a mark under them of how much follows
// ("... 1,234 more characters", "... 9.5 MB more"), all of it on the
// display. Its cost follows what is shown, not the text's length.
struct TooltipTextOptions {
    // Room kept under the text for what the tooltip shows after it.
    float below = 0.0f;
    // The text is the start of a longer one: what follows it, not drawn,
    // but counted into the mark, which then follows the text also when all
    // of the text fits. `after` is the text that follows, and after_bytes
    // the size of more text after that, which is not at hand.
    std::string_view after;
    std::size_t after_bytes = 0;
};
void draw_tooltip_text(std::string_view text, const TooltipTextOptions& options = {});
// The height draw_tooltip_text would take for text from the cursor (all the
// room left when it does not fit).
float _tooltip_text_height(std::string_view text, const TooltipTextOptions& options = {});
// Text wrapped wrap_w wide from the cursor, laid out as one wrapped text
// item lays it out, drawn as items of whole lines of at most
// WRAPPED_BLOCK_BYTES bytes: a wrapped text item draws every glyph it holds,
// seen or not, in one run of vertices, which 16-bit vertex indices cannot
// hold past about 16,000 glyphs; a block out of sight is not drawn at all.
inline constexpr std::size_t WRAPPED_BLOCK_BYTES = 4096;
void _draw_wrapped_in_blocks(std::string_view text, float wrap_w);
// The width a tooltip wraps text at, from the start of an empty tooltip:
// TOOLTIP_WRAP_EMS font sizes while the text then fits the display's
// height, else as wide as a tooltip can be on the display (a display
// narrower than that column: its width), so that a text of several thousand
// characters is on the screen whole.
float _tooltip_wrap_width(std::string_view text);

// The tooltip plot of a series (at least 120 x 80 pixels); draws "series is
// empty" for fewer than 2 values.
void _render_series_tooltip(std::span<const double> vals, double max_w, double max_h);

// A value as one line of JSON text cut after max_inline characters, with the
// whole text (up to TOOLTIP_MAX_CHARS) in a tooltip while the cut text is
// hovered; inside a tooltip, that text at once.
void _render_json_text(const Value& v, std::size_t max_inline = INLINE_TEXT_MAX_CHARS);

}  // namespace mosaro
