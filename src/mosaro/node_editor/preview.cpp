#include "mosaro/node_editor/preview.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "mosaro/canvas/plot_canvas.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/core/json.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/core/unicode.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/platform/texture_backend.hpp"
#include "mosaro/theme.hpp"
#include "mosaro/ui/texture.hpp"

namespace mosaro {

namespace pc = plot_canvas;

// The whole texts measured for tooltips, by the values' owners.
struct PreviewTextureCache::MeasuredTexts {
    struct Text {
        std::weak_ptr<const void> owner;
        const Value* value = nullptr;
        bool indented = false;
        bool json = false;  // whether the whole text is its JSON text
        std::size_t bytes = 0;
        int frame = 0;  // the last frame it served
    };
    std::vector<Text> kept;
};

namespace {

// Items of a list that must be numbers for it to count as a series.
constexpr std::size_t SERIES_TESTED_ITEMS = 16;
constexpr std::size_t INLINE_SERIES_POINTS = 2048;
constexpr std::size_t PANEL_SERIES_POINTS = 8192;
constexpr float SWATCH_SIZE = 18.0f;
constexpr double TOOLTIP_PLOT_MAX_H = 120.0;

// ------------------------------------------------------------------ numbers

// Appends x as printf's "%.3f" (fixed, 3) or "%.6g" (general, 6) writes it,
// locale-free; NaN without a sign.
void append_number(std::string& out, double x, std::chars_format format, int precision) {
    if (std::isnan(x)) {
        out += "nan";
        return;
    }
    char buf[400];  // the widest double, 309 digits, and 3 decimals
    const auto r = std::to_chars(buf, buf + sizeof buf, x, format, precision);
    out.append(buf, r.ptr);
}

void append_integer(std::string& out, std::int64_t n) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

double number_of(const Value& v) {
    return v.is_int() ? static_cast<double>(v.as_int()) : v.as_float();
}

// Whether the first n items of a list are all numbers (n capped at the size).
bool all_numbers(const List& items, std::size_t n) {
    n = std::min(n, items.size());
    return std::all_of(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(n), _is_number);
}

// Appends "(a, b, ...)", each number with 3 decimals.
void append_fixed3_tuple(std::string& out, std::span<const double> xs) {
    out += '(';
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (i) out += ", ";
        append_number(out, xs[i], std::chars_format::fixed, 3);
    }
    out += ')';
}

// The series in v, at most max_points values, written into out (its storage
// used again); false, out empty, when v is none (see _try_series_1d).
bool series_into(const Value& v, std::size_t max_points, std::vector<double>& out) {
    out.clear();
    if (const List* items = v.get_if<List>()) {
        if (items->size() < 2 || !all_numbers(*items, SERIES_TESTED_ITEMS)) return false;
        const std::size_t n = std::min(max_points, items->size());
        out.reserve(n);
        try {
            for (std::size_t i = 0; i < n; ++i) out.push_back(to_float((*items)[i]));
        } catch (const Error&) {
            out.clear();
            return false;  // an item past the tested ones that is no number: not a series
        }
    } else if (v.is_array()) {
        const NdArray& a = v.as_array();
        if (a.ndim() != 1 || a.shape()[0] < 2) return false;
        const std::size_t n = std::min(max_points, a.size());
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) out.push_back(a.at_f64(i));
    }
    if (out.size() < 2) {
        out.clear();
        return false;
    }
    return true;
}

// The inline form of v written into form, whose label and numbers keep their
// storage from call to call (see _inline_form).
void inline_form_into(const Value& v, InlineForm& form) {
    form.kind = InlineForm::Kind::Text;
    form.label.clear();
    form.numbers.clear();
    form.image.reset();
    if (const List* items = v.get_if<List>()) {
        if ((items->size() == 4 || items->size() == 2) && all_numbers(*items, items->size())) {
            for (const Value& item : *items) form.numbers.push_back(number_of(item));
            form.kind = items->size() == 4 ? InlineForm::Kind::Colour : InlineForm::Kind::Pair;
            append_fixed3_tuple(form.label, form.numbers);
            if (form.kind == InlineForm::Kind::Pair) form.numbers.clear();
            return;
        }
    }
    if (v.is_bool()) {
        form.kind = InlineForm::Kind::Bool;
        form.label = v.as_bool() ? "true" : "false";
        return;
    }
    if (v.is_int()) {
        form.kind = InlineForm::Kind::Int;
        append_integer(form.label, v.as_int());
        return;
    }
    if (v.is_float()) {
        form.kind = InlineForm::Kind::Float;
        append_number(form.label, v.as_float(), std::chars_format::general, 6);
        return;
    }
    if (series_into(v, INLINE_SERIES_POINTS, form.numbers)) {
        form.kind = InlineForm::Kind::Series;
        form.label += "series[";
        append_integer(form.label, static_cast<std::int64_t>(form.numbers.size()));
        form.label += ']';
        return;
    }
    if (auto spec = _try_image_spec(v)) {
        form.kind = InlineForm::Kind::Image;
        form.image = std::move(spec);
    }
}

// The bytes of a value's text written when at most max_chars characters of
// it are wanted: a character takes at most 4 bytes, so a prefix of this many
// bytes holds more than max_chars characters whenever the text is longer.
std::size_t text_budget(std::size_t max_chars) {
    return max_chars > (SIZE_MAX - 16) / 4 ? SIZE_MAX : 4 * max_chars + 16;
}

// The text of v as the previews show it, written into out (emptied first)
// up to `budget` bytes: its JSON text (one spaced line, or indented by 2),
// or its repr where JSON cannot express it or `json` is false. Whether all
// of it was written, and whether it is JSON.
struct WrittenText {
    bool complete = false;
    bool json = false;
};

WrittenText write_preview_text(const Value& v, bool indented, std::size_t budget, std::string& out, bool json = true) {
    out.clear();
    if (json) {
        try {
            JsonWriteOptions opts{.sort_keys = false, .spaced = true, .max_bytes = budget};
            if (!indented) opts.indent = std::nullopt;
            return {.complete = dump_json_to(out, v, opts), .json = true};
        } catch (const Error&) {
            out.clear();
        }
    }
    return {.complete = repr_to(out, v, budget), .json = false};
}

// The preview text of v written into out (its storage used again); true when
// it was cut (see _preview_text).
bool preview_text_into(const Value& v, bool indented, std::size_t max_chars, std::string& out) {
    thread_local std::string whole;
    if (write_preview_text(v, indented, text_budget(max_chars), whole).complete && utf8_length(whole) <= max_chars) {
        out.assign(whole);
        return false;
    }
    clip_chars_into(whole, max_chars, out);
    return true;
}

// The size of a value's whole text, once it is longer than what a tooltip
// takes of it, and its form (a JSON text may fail past what was written).
struct WholeText {
    bool json = false;
    std::size_t bytes = 0;
};

bool same_owner(const std::weak_ptr<const void>& a, const std::shared_ptr<const void>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

// Measuring writes the text whole, which costs what the value's size does:
// a value that an owner keeps unchanged is measured once while its tooltip
// stays open, not in every frame. The sizes are kept with the preview cache
// the tooltip is drawn with.
WholeText measured_text(const Value& v, bool indented, const std::shared_ptr<const void>& owner,
                        PreviewTextureCache* cache) {
    constexpr std::size_t KEPT = 16;
    constexpr int KEPT_FRAMES = 60;
    const auto measure = [&] {
        std::string whole;
        const bool json = write_preview_text(v, indented, SIZE_MAX, whole).json;
        return WholeText{.json = json, .bytes = whole.size()};
    };
    if (!owner || !cache) return measure();
    using Measured = PreviewTextureCache::MeasuredTexts::Text;
    std::vector<Measured>& kept = cache->measured_texts().kept;
    const int frame = ImGui::GetFrameCount();
    std::erase_if(kept, [&](const Measured& m) { return m.owner.expired() || frame - m.frame > KEPT_FRAMES; });
    for (Measured& m : kept) {
        if (m.value == &v && m.indented == indented && same_owner(m.owner, owner)) {
            m.frame = frame;
            return {.json = m.json, .bytes = m.bytes};
        }
    }
    const WholeText whole = measure();
    if (kept.size() >= KEPT)
        kept.erase(std::min_element(kept.begin(), kept.end(),
                                    [](const Measured& a, const Measured& b) { return a.frame < b.frame; }));
    kept.push_back(
        {.owner = owner, .value = &v, .indented = indented, .json = whole.json, .bytes = whole.bytes, .frame = frame});
    return whole;
}

// ------------------------------------------------------------------ drawing

void text_disabled(std::string_view text) {
    ix::StyleColor colour(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void text(std::string_view text) {
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

// Whether drawing goes into a tooltip, where no item can be hovered.
bool in_tooltip() {
    const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
    return window && window->RootWindow && (window->RootWindow->Flags & ImGuiWindowFlags_Tooltip);
}

// What the item just drawn shows while hovered: in a tooltip of its own, or
// below it when drawing already goes into a tooltip.
template <class Draw>
void on_hover(Draw&& draw) {
    if (in_tooltip()) {
        draw();
    } else if (ImGui::IsItemHovered()) {
        ix::Tooltip tip;
        draw();
    }
}

// "<what><Kind>" in red, with the error's message when hovered.
void error_text(std::string_view what, const std::exception& e) {
    {
        ix::StyleColor colour(ImGuiCol_Text, error_text_color());
        text(std::string(what) + error_kind(e));
    }
    on_hover([&] { draw_tooltip_text(e.what()); });
}

// BeginPlot / EndPlot, the latter only when begun, on every way out.
class PlotScope {
public:
    PlotScope(const char* id, ImVec2 size, pc::PlotFlags flags) : _open(pc::BeginPlot(id, size, flags)) {}
    PlotScope(const PlotScope&) = delete;
    PlotScope& operator=(const PlotScope&) = delete;
    ~PlotScope() {
        if (_open) pc::EndPlot();
    }
    explicit operator bool() const noexcept { return _open; }

private:
    bool _open;
};

void draw_series_plot(std::span<const double> vals, SeriesPlotKind kind, double max_w, double max_h) {
    const double avail_x = kind == SeriesPlotKind::Panel ? ImGui::GetContentRegionAvail().x : 0.0;
    const SeriesPlotParams p = _series_plot_params(vals, kind, max_w, max_h, avail_x);
    if (!p.message.empty()) {
        text_disabled(p.message);
        return;
    }
    const char* id = kind == SeriesPlotKind::Tooltip ? "##series_preview" : "##series_panel";
    PlotScope plot(id, p.size, pc::PlotFlags_NoInputs | pc::PlotFlags_NoMenus | pc::PlotFlags_NoMouseText);
    if (!plot) {
        text_disabled("(plot)");
        return;
    }
    pc::SetupAxes("", "", pc::AxisFlags_NoMenus, pc::AxisFlags_NoMenus);
    pc::SetupAxisLimits(pc::Axis_X1, 0.0, p.x_max, pc::Cond_Always);
    pc::SetupAxisLimits(pc::Axis_Y1, p.y_min, p.y_max, pc::Cond_Always);
    pc::PlotLine("##line", vals.data(), static_cast<int>(vals.size()), 1.0, 0.0, 0, 0);
}

// The uploaded texture of an image under key: reused while its fingerprint
// holds, otherwise the old one is released and a new one made.
const TextureEntry& texture_step(PreviewTextureCache& cache, std::string_view key, const NdArray& image,
                                 const ImageSpec& spec) {
    if (spec.dtype != "uint8") throw TypeError("image dtype must be uint8 for preview (got " + spec.dtype + ")");
    if (const TextureEntry* e = cache.find(key); e && e->tex != 0 && e->fp == spec.fp) return *e;
    // Released and gone before the new pixels are read: should the upload
    // fail, nothing is left that names the released texture.
    cache.release(key);
    // The backend checks the bytes against the shape and the sides against
    // the largest texture the graphics context allows, before any upload.
    const unsigned tex = cache.backend().load_texture(image);
    cache.put(key, TextureEntry{.tex = tex, .w = spec.w, .h = spec.h, .c = spec.c, .fp = spec.fp});
    return *cache.find(key);
}

// The image form: true when it drew something (the image or its error),
// false when the image has no pixels to show and the text form should follow.
bool draw_image(const Value& value, const ImageSpec& spec, PreviewTextureCache& cache, std::string_view key,
                double max_w, double max_h) {
    try {
        const TextureEntry& entry = texture_step(cache, key, value.as_array(), spec);
        if (entry.w <= 0 || entry.h <= 0) return false;
        text_disabled(fmt::format("{}x{}", entry.w, entry.h));
        const double avail_x = ImGui::GetContentRegionAvail().x;
        const auto w = static_cast<double>(entry.w);
        const auto h = static_cast<double>(entry.h);
        ImGui::Image(texture_from_gl_id(entry.tex), _image_draw_size(w, h, max_w, max_h, avail_x));
    } catch (const std::exception& e) {
        error_text("image preview error: ", e);
    }
    return true;
}

// A value's text in an open tooltip: up to TOOLTIP_MAX_CHARS characters of
// it, as much as the display holds, and a mark of how much of the whole text
// follows.
void draw_tooltip_value_text(const Value& value, bool indented, const std::shared_ptr<const void>& owner,
                             PreviewTextureCache* cache) {
    thread_local std::string written;
    const std::size_t budget = text_budget(TOOLTIP_MAX_CHARS);
    WrittenText w = write_preview_text(value, indented, budget, written);
    std::size_t beyond = 0;
    if (!w.complete) {
        const WholeText whole = measured_text(value, indented, owner, cache);
        if (w.json && !whole.json) w = write_preview_text(value, indented, budget, written, false);
        beyond = whole.bytes > written.size() ? whole.bytes - written.size() : 0;
    }
    const std::string_view text(written);
    const std::size_t shown = utf8_prefix_size(text, TOOLTIP_MAX_CHARS);
    draw_tooltip_text(text.substr(0, shown), {.after = text.substr(shown), .after_bytes = beyond});
}

// Text cut at max_chars characters, the whole (up to the tooltip's limit) in a
// tooltip while the cut text is hovered; wrapped in the window when `wrapped`.
// Inside a tooltip, the text up to the tooltip's limit at once.
void draw_clipped_text(const Value& value, bool indented, std::size_t max_chars, bool wrapped,
                       const std::shared_ptr<const void>& owner, PreviewTextureCache* cache) {
    if (in_tooltip()) {
        draw_tooltip_value_text(value, indented, owner, cache);
        return;
    }
    thread_local std::string shown;
    const bool clipped = preview_text_into(value, indented, max_chars, shown);
    {
        std::optional<ix::TextWrapPos> wrap;
        if (wrapped) wrap.emplace(0.0f);
        text(shown);
    }
    if (clipped && ImGui::IsItemHovered()) {
        ix::Tooltip tip;
        draw_tooltip_value_text(value, indented, owner, cache);
    }
}

void draw_inline(const Value& value, PreviewTextureCache& cache, std::string_view key, double max_w, double max_h,
                 const std::shared_ptr<const void>& owner) {
    // Kept from call to call: a steady frame allocates nothing for its label or series.
    thread_local InlineForm form;
    inline_form_into(value, form);
    switch (form.kind) {
        case InlineForm::Kind::Colour: {
            const auto& n = form.numbers;
            const ImVec4 colour(static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2]),
                                static_cast<float>(n[3]));
            ImGui::ColorButton("##col", colour, 0, ImVec2(SWATCH_SIZE, SWATCH_SIZE));
            ImGui::SameLine();
            text_disabled(form.label);
            return;
        }
        case InlineForm::Kind::Pair:
        case InlineForm::Kind::Bool:
        case InlineForm::Kind::Int:
        case InlineForm::Kind::Float: text_disabled(form.label); return;
        case InlineForm::Kind::Series:
            text_disabled(form.label);
            on_hover([&] { _render_series_tooltip(form.numbers, max_w, std::min(max_h, TOOLTIP_PLOT_MAX_H)); });
            return;
        case InlineForm::Kind::Image:
            if (draw_image(value, *form.image, cache, key, max_w, max_h)) return;
            break;
        case InlineForm::Kind::Text: break;
    }
    draw_clipped_text(value, /*indented=*/false, INLINE_TEXT_MAX_CHARS, /*wrapped=*/false, owner, &cache);
}

}  // namespace

// ---------------------------------------------------------------------------
// Texture cache

PreviewTextureCache::PreviewTextureCache(std::shared_ptr<platform::TextureBackend> backend)
    : _backend(std::move(backend)) {}

PreviewTextureCache::MeasuredTexts& PreviewTextureCache::measured_texts() {
    if (!_measured_texts) _measured_texts = std::make_unique<MeasuredTexts>();
    return *_measured_texts;
}

PreviewTextureCache::~PreviewTextureCache() {
    if (!_backend) return;  // nothing was ever uploaded
    for (const auto& [key, entry] : _entries) {
        if (entry.tex == 0) continue;
        try {
            _backend->unload_texture(entry.tex);
        } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor must not throw; the texture is lost either way
        }
    }
}

platform::TextureBackend& PreviewTextureCache::backend() {
    if (!_backend) _backend = std::make_shared<platform::GlTextureBackend>();
    return *_backend;
}

const TextureEntry* PreviewTextureCache::find(std::string_view key) const {
    const auto it = _entries.find(key);
    return it == _entries.end() ? nullptr : &it->second;
}

void PreviewTextureCache::put(std::string_view key, TextureEntry entry) {
    release(key);
    try {
        _entries.emplace(std::string(key), entry);
    } catch (...) {
        if (entry.tex != 0) backend().unload_texture(entry.tex);
        throw;
    }
}

void PreviewTextureCache::release(std::string_view key) {
    const auto it = _entries.find(key);
    if (it == _entries.end()) return;
    if (it->second.tex != 0) backend().unload_texture(it->second.tex);
    _entries.erase(it);
}

void insert_reusing(TextureKeySet& keys, SpareKeyNodes& spare, std::string_view key) {
    if (keys.contains(key)) return;
    if (spare.nodes.empty()) {
        keys.emplace(key);
        return;
    }
    TextureKeySet::node_type node = std::move(spare.nodes.back());
    spare.nodes.pop_back();
    node.value().assign(key);
    keys.insert(std::move(node));
}

void clear_keeping(TextureKeySet& keys, SpareKeyNodes& spare) {
    while (!keys.empty()) spare.nodes.push_back(keys.extract(keys.begin()));
}

void cleanup_unused_textures(PreviewTextureCache& tex_cache, std::string_view key_prefix,
                             const TextureKeySet& used_keys) {
    std::vector<std::string> unused;
    const auto& entries = tex_cache.entries();
    for (auto it = entries.lower_bound(key_prefix);
         it != entries.end() && std::string_view(it->first).starts_with(key_prefix); ++it) {
        if (!used_keys.contains(it->first)) unused.push_back(it->first);
    }
    std::exception_ptr first_failure;
    for (const std::string& key : unused) {
        try {
            tex_cache.release(key);
        } catch (...) {
            if (!first_failure) first_failure = std::current_exception();
        }
    }
    if (first_failure) std::rethrow_exception(first_failure);
}

// ---------------------------------------------------------------------------
// Classification

bool _is_number(const Value& v) noexcept { return v.is_int() || v.is_float(); }

std::optional<ImageSpec> _try_image_spec(const Value& v) {
    if (!v.is_array()) return std::nullopt;
    const NdArray& a = v.as_array();
    const auto& shape = a.shape();
    if (shape.size() != 2 && shape.size() != 3) return std::nullopt;
    const std::size_t c = shape.size() == 3 ? shape[2] : 1;
    if (c != 1 && c != 3 && c != 4) return std::nullopt;
    // An extent beyond int64 cannot describe data in memory, but one next to a
    // zero extent can: such an array is no image.
    constexpr auto MAX = static_cast<std::size_t>(INT64_MAX);
    if (shape[0] > MAX || shape[1] > MAX) return std::nullopt;
    ImageSpec spec{.w = static_cast<std::int64_t>(shape[1]),
                   .h = static_cast<std::int64_t>(shape[0]),
                   .c = static_cast<std::int64_t>(c),
                   .dtype = dtype_name(a.dtype())};
    spec.fp = ImageFingerprint{.w = spec.w, .h = spec.h, .c = spec.c, .dtype = spec.dtype, .identity = a.serial()};
    return spec;
}

std::optional<std::vector<double>> _try_series_1d(const Value& v, std::size_t max_points) {
    std::vector<double> out;
    if (!series_into(v, max_points, out)) return std::nullopt;
    return out;
}

InlineForm _inline_form(const Value& v) {
    InlineForm form;
    inline_form_into(v, form);
    return form;
}

// ---------------------------------------------------------------------------
// Sizes and texts

ImVec2 _image_draw_size(double w, double h, double max_w, double max_h, double avail_x) {
    double scale = avail_x > 0.0 ? std::min(std::min(max_w, avail_x) / w, max_h / h) : max_h / h;
    if (!std::isfinite(scale) || scale <= 0.0) scale = 1.0;
    return ImVec2(static_cast<float>(std::max(1.0, w * scale)), static_cast<float>(std::max(1.0, h * scale)));
}

SeriesPlotParams _series_plot_params(std::span<const double> vals, SeriesPlotKind kind, double max_w, double max_h,
                                     double avail_x) {
    SeriesPlotParams p;
    if (vals.size() < 2) {
        p.message = "series is empty";
        return p;
    }
    double lo = vals[0];
    double hi = vals[0];
    for (const double y : vals.subspan(1)) {
        if (y < lo) lo = y;
        if (y > hi) hi = y;
    }
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        p.message = "series contains non-finite values";
        return p;
    }
    const bool tooltip = kind == SeriesPlotKind::Tooltip;
    const double pad = lo == hi ? 1.0 : (tooltip ? 0.05 : 0.25) * (hi - lo);
    double w = 0.0;
    double h = 0.0;
    if (tooltip) {
        w = max_w > 120.0 ? max_w : 120.0;
        h = max_h > 80.0 ? max_h : 80.0;
    } else {
        w = std::min(max_w, avail_x);
        if (!(w > 120.0)) w = 120.0;
        h = max_h > 120.0 ? max_h : 120.0;
    }
    p.size = ImVec2(static_cast<float>(w), static_cast<float>(h));
    p.x_max = static_cast<double>(vals.size() - 1);
    p.y_min = lo - pad;
    p.y_max = hi + pad;
    return p;
}

namespace {

// One line of text wrapped wrap_w wide, as Dear ImGui breaks it: from s to
// its end (a line end it ends with included: a text item does not count a
// line end at its end as a line) and where the next line starts. A line end
// ends it; so does the width used up (after one character at least), and
// the next line then starts past the blanks and the one line end that follow.
struct WrappedLine {
    const char* end;
    const char* next;
};
constexpr std::ptrdiff_t LINE_START_BYTES = 4096;
WrappedLine wrapped_line(const ImFont& font, float scale, const char* s, const char* end, float wrap_w) {
    // The wrap position looks past line ends, each starting its width anew,
    // so it is asked about one line, and first about the line's start: a
    // line of many short ones, or of a text megabytes long, is not read to
    // its end. The start holds a screen's width of any characters; a line
    // not ended within it (characters of no width) is read whole.
    const char* const start_end = end - s > LINE_START_BYTES ? s + LINE_START_BYTES : end;
    const auto* nl = static_cast<const char*>(std::memchr(s, '\n', static_cast<std::size_t>(start_end - s)));
    const char* const stop = nl ? nl : start_end;
    const char* eol = font.CalcWordWrapPositionA(scale, s, stop, wrap_w);
    if (!nl && stop != end && eol + 4 >= stop) eol = font.CalcWordWrapPositionA(scale, s, end, wrap_w);
    if (nl && eol >= nl) return {nl + 1, nl + 1};
    if (eol == s) eol += utf8_char_size(s, end);  // not even one character fits
    if (const void* line_end = std::memchr(s, '\n', static_cast<std::size_t>(eol - s))) {
        const char* after = static_cast<const char*>(line_end) + 1;
        return {after, after};
    }
    const char* next = eol;
    while (next < end && (*next == ' ' || *next == '\t')) ++next;
    if (next < end && *next == '\n') ++next;
    return {eol, next};
}

// The lines of a text wrapped wrap_w wide, from its start, that a height
// holds: whether all of them fit in `height`, their height, and where the
// lines that fit in `cut_height` (at most `height`) end. Lines are counted
// only as far as `height` holds them, so a text of any length costs what a
// screen shows.
struct FittedLines {
    bool whole = false;
    float used = 0.0f;         // the height of the lines counted
    const char* cut_end = nullptr;   // after the last line within cut_height
    const char* cut_next = nullptr;  // where the line after it starts
};

FittedLines fit_lines(std::string_view text, float wrap_w, float height, float cut_height) {
    const ImFont& font = *ImGui::GetFont();
    const float scale = ImGui::GetFontSize() / font.FontSize;
    const float line_h = ImGui::GetFontSize();
    const char* s = text.data();
    const char* const end = s + text.size();
    FittedLines f{.cut_end = s, .cut_next = s};
    if (s == end) {  // an empty text is one empty line
        f.whole = true;
        f.used = line_h;
        return f;
    }
    while (s < end) {
        if (f.used + line_h > height) return f;
        const WrappedLine line = wrapped_line(font, scale, s, end, wrap_w);
        f.used += line_h;
        if (f.used <= cut_height) {
            f.cut_end = line.end;
            f.cut_next = line.next;
        }
        s = line.next;
    }
    f.whole = true;
    return f;
}

// The wrap width of a text given room: TOOLTIP_WRAP_EMS font sizes while the
// text then fits the room's height, else the room's whole width.
float tooltip_wrap_width(std::string_view text, ImVec2 room) {
    const float column = ImGui::GetFontSize() * TOOLTIP_WRAP_EMS;
    if (!(room.x > column)) return std::max(room.x, 1.0f);
    return fit_lines(text, column, room.y, room.y).whole ? column : room.x;
}

// Appends n with its digits in groups of three: 9,987,012.
void append_grouped(std::string& out, std::size_t n) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, n);
    const auto count = static_cast<std::size_t>(r.ptr - digits);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0) out += ',';
        out += digits[i];
    }
}

// The mark under the part of a text that a tooltip shows: how much of the
// text follows (`rest`, then `after`, then after_bytes more bytes); the
// characters are counted when all of it is at hand and short, its size
// given otherwise.
void more_mark(std::string_view rest, std::string_view after, std::size_t after_bytes, std::string& out) {
    out = "... ";
    const std::size_t bytes = rest.size() + after.size() + after_bytes;
    if (after_bytes == 0 && bytes <= TOOLTIP_COUNTED_BYTES) {
        const std::size_t n = utf8_length(rest) + utf8_length(after);
        append_grouped(out, n);
        out += n == 1 ? " more character" : " more characters";
        return;
    }
    const auto size = static_cast<double>(bytes);
    if (bytes < (std::size_t{1} << 20)) fmt::format_to(std::back_inserter(out), "{:.0f} KB more", size / 1024.0);
    else if (bytes < (std::size_t{1} << 30))
        fmt::format_to(std::back_inserter(out), "{:.1f} MB more", size / 1048576.0);
    else fmt::format_to(std::back_inserter(out), "{:.1f} GB more", size / 1073741824.0);
}

bool more_follows(const TooltipTextOptions& options) { return !options.after.empty() || options.after_bytes > 0; }

}  // namespace

float _tooltip_wrap_width(std::string_view text) { return tooltip_wrap_width(text, ix::tooltip_content_limit()); }

float _tooltip_text_height(std::string_view text, const TooltipTextOptions& options) {
    const ImVec2 room = ix::tooltip_room();
    const FittedLines f = fit_lines(text, tooltip_wrap_width(text, room), room.y, room.y);
    if (!f.whole) return room.y;
    if (!more_follows(options)) return f.used;
    return std::min(room.y, f.used + ImGui::GetStyle().ItemSpacing.y + ImGui::GetFontSize());
}

void draw_tooltip_text(std::string_view text, const TooltipTextOptions& options) {
    const ImVec2 room = ix::tooltip_room();
    const float height = room.y - options.below;
    const float wrap_w = tooltip_wrap_width(text, ImVec2(room.x, height));
    // Kept from frame to frame: a tooltip held open allocates nothing.
    thread_local std::string mark;
    const float gap = ImGui::GetStyle().ItemSpacing.y;
    float mark_h = ImGui::GetFontSize();
    FittedLines f = fit_lines(text, wrap_w, height, height - gap - mark_h);
    if (f.whole && !more_follows(options)) {
        _draw_wrapped_in_blocks(text, wrap_w);
        return;
    }
    // The lines that leave room for the mark under them (on a narrow display
    // the mark may take more than one line): all of them when they do.
    const char* const end = text.data() + text.size();
    const auto rest = [&] { return std::string_view(f.cut_next, static_cast<std::size_t>(end - f.cut_next)); };
    more_mark(rest(), options.after, options.after_bytes, mark);
    if (const float h = ix::tooltip_mark_height(mark); h > mark_h) {
        mark_h = h;
        f = fit_lines(text, wrap_w, height, height - gap - mark_h);
        more_mark(rest(), options.after, options.after_bytes, mark);
    }
    if (f.cut_end != text.data())
        _draw_wrapped_in_blocks(std::string_view(text.data(), static_cast<std::size_t>(f.cut_end - text.data())),
                                wrap_w);
    ix::draw_tooltip_mark(mark);
}

void _draw_wrapped_in_blocks(std::string_view text, float wrap_w) {
    const ix::TextWrapPos wrap(ImGui::GetCursorPosX() + wrap_w);
    const char* s = text.data();
    const char* const end = s + text.size();
    if (text.size() <= WRAPPED_BLOCK_BYTES) {
        ImGui::TextUnformatted(s, end);
        return;
    }
    const ImFont& font = *ImGui::GetFont();
    const float scale = ImGui::GetFontSize() / font.FontSize;
    // The blocks follow one another as the lines of one text do.
    std::optional<ix::StyleVar> abutting(std::in_place, ImGuiStyleVar_ItemSpacing,
                                         ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    while (s < end) {
        // Whole lines from s, up to the block's size (one line at least).
        const char* block_end = s;
        const char* next = s;
        while (next < end) {
            const WrappedLine line = wrapped_line(font, scale, next, end, wrap_w);
            if (line.end - s > static_cast<std::ptrdiff_t>(WRAPPED_BLOCK_BYTES) && block_end != s) break;
            block_end = line.end;
            next = line.next;
        }
        if (next >= end) abutting.reset();  // the item after the text keeps its spacing
        ImGui::TextUnformatted(s, block_end);
        s = next;
    }
}

PreviewText _preview_text(const Value& v, bool indented, std::size_t max_chars) {
    PreviewText t;
    t.clipped = preview_text_into(v, indented, max_chars, t.text);
    return t;
}

// ---------------------------------------------------------------------------
// Drawing

void _render_series_tooltip(std::span<const double> vals, double max_w, double max_h) {
    draw_series_plot(vals, SeriesPlotKind::Tooltip, max_w, max_h);
}

void _render_json_text(const Value& v, std::size_t max_inline) {
    draw_clipped_text(v, /*indented=*/false, max_inline, /*wrapped=*/false, nullptr, nullptr);
}

void render_value_inline(const Value& value, PreviewTextureCache& tex_cache, std::string_view cache_key,
                         const InlinePreviewOptions& options) {
    try {
        draw_inline(value, tex_cache, cache_key, options.max_w, options.max_h, options.owner);
    } catch (const std::exception& e) {
        error_text("preview error: ", e);
    }
}

void render_value_panel(const Value& value, PreviewTextureCache& tex_cache, std::string_view cache_key,
                        const PanelPreviewOptions& options) {
    try {
        thread_local std::vector<double> series;
        if (series_into(value, PANEL_SERIES_POINTS, series)) {
            draw_series_plot(series, SeriesPlotKind::Panel, options.max_w, options.max_h);
        } else if (_try_image_spec(value)) {
            draw_inline(value, tex_cache, cache_key, options.max_w, options.max_h, options.owner);
        } else {
            draw_clipped_text(value, /*indented=*/true, PANEL_TEXT_MAX_CHARS, /*wrapped=*/true, options.owner,
                              &tex_cache);
        }
    } catch (const std::exception& e) {
        error_text("preview error: ", e);
    }
}

}  // namespace mosaro
