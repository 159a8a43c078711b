#pragma once
// The text tile (kind "text"): a text shown as wrapped read-only text, or in
// an editable multi-line box whose edits are stored at once and reported to
// an optional change callback.
//
// Props read by build_text_tile:
//   "content"    the text, in its text form (to_text); without it "text" is
//                read the same way; without both the text is empty
//   "read_only"  truth value; absent: true
//   "on_change"  Object of type TextChangeFn (core/blueprint.hpp); any other
//                value is ignored
//
// The editable box grows with the text: there is no length limit.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "mosaro/core/blueprint.hpp"
#include "mosaro/core/world.hpp"
#include "mosaro/tiles/registry.hpp"

namespace mosaro {

// The component of a text tile.
//
// Threads. The text and the read-only flag are the tile's hand-over fields:
// their accessors may be called from any thread (an application callback on
// the background lane included) while the interface thread draws the tile;
// a change shows from the next frame on. A text set from outside while the
// user is editing the box ends that edit, so the new text is shown and never
// overwritten by the box's stale copy. `on_change` belongs to the interface
// thread, where it is also called.
class TextTileCmp {
public:
    explicit TextTileCmp(std::string content = {}, bool read_only = true, TextChangeFn on_change = {});
    TextTileCmp(const TextTileCmp&) = delete;
    TextTileCmp& operator=(const TextTileCmp&) = delete;

    // Any thread.
    std::string content() const;
    bool read_only() const;
    void set_content(std::string content);
    void set_read_only(bool read_only);
    // The text and, when given, the flag, in one step.
    void set(std::string content, std::optional<bool> read_only = std::nullopt);

    // Called on the interface thread after each edit with the whole new text;
    // its errors are dropped and the edit stays.
    TextChangeFn on_change;

private:
    friend void render_text_tile(TileRenderContext& ctx);

    mutable std::mutex _mutex;
    std::string _content;           // guarded
    bool _read_only = true;         // guarded
    std::uint64_t _revision = 0;    // guarded: counts changes of _content

    // Interface thread only: the text the frame draws and edits, and the
    // revision of _content it was taken from.
    std::string _buffer;
    std::optional<std::uint64_t> _buffer_revision;
};

// Creates the tile's entity, then its TextTileCmp from the props (see above),
// and returns the entity.
Entity build_text_tile(TileBuildContext& ctx);

// Inside the child window "##text_scroll" of the tile's available size, in
// the entity's ID scope: the text wrapped at the window's edge when read-only,
// else the box "##text" filling the window, Tab typing a tab. An edit is
// stored and then handed to on_change. Without a TextTileCmp nothing is drawn.
void render_text_tile(TileRenderContext& ctx);

}  // namespace mosaro
