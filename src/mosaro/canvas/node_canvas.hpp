#pragma once
// An immediate-mode node canvas drawn with Dear ImGui draw lists: nodes with
// title bars and pins, links as curves, link creation by dragging between pins,
// detaching, box and click selection, node dragging, a grid and a minimap.
//
// Everything runs on the interface thread and acts on the current context
// unless a Context& is passed. Node ids, attribute (pin) ids and link ids are
// three separate name spaces. The layer never aborts on misuse: it recovers,
// keeps Dear ImGui's stacks balanced and counts the event in GetDiagnostics().
//
// Coordinates: screen = canvas origin + panning + grid. The canvas origin is
// the cursor position at the latest BeginNodeEditor; one grid unit is one pixel.

#include <imgui.h>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace mosaro::node_canvas {

// ---- Contexts -------------------------------------------------------------------
// One canvas: node records, panning, selection, style, IO and gestures. Owned by
// ContextPtr; "current" is a non-owning pointer that is cleared when the context
// it points at is freed.
struct Context;
using ContextPtr = std::shared_ptr<Context>;

// A new empty context. It becomes current only if no context is current.
ContextPtr CreateContext();
// Empties ctx (nullptr: the current one; nothing when none is current) and clears
// "current" if it pointed at ctx. The object stays usable as a fresh context; its
// memory goes with the last ContextPtr.
void DestroyContext(Context* ctx = nullptr);
Context* GetCurrentContext();
void SetCurrentContext(Context* ctx);

// ---- Configuration ----------------------------------------------------------------
// The same bits as ImGuiKeyModFlags_*. A modifier is held when all its bits are held.
enum class Modifier : int { None = 0, Ctrl = 1, Shift = 2, Alt = 4, Super = 8 };

struct IO {
    Modifier MultipleSelectModifier = Modifier::Ctrl;  // click toggles, box adds to the selection
    Modifier LinkDetachModifier = Modifier::Alt;       // press on a link detaches it
    int PanMouseButton = -1;                            // ImGuiMouseButton the layer pans with; -1: never
    void SetMultipleSelectMod(Modifier m) { MultipleSelectModifier = m; }
};
// Without a current context these return an inert object whose changes affect nothing.
IO& GetIO();
IO& GetIO(Context& ctx);

// Colour slots. The colour in force for a slot is its most recent push still on
// the stack, else the style's.
enum class Col : int {
    NodeBackground, NodeBackgroundHovered, NodeBackgroundSelected, NodeOutline,
    TitleBar, TitleBarHovered, TitleBarSelected,
    Link, LinkHovered, LinkSelected,
    Pin, PinHovered,
    BoxSelector, BoxSelectorOutline,
    GridBackground, GridLine, GridLinePrimary,
    MiniMapBackground, MiniMapOutline, MiniMapNode, MiniMapNodeSelected, MiniMapViewport,
    COUNT
};

namespace StyleFlags {
enum : int { None = 0, NodeOutline = 1 << 0, GridLines = 1 << 1, GridLinesPrimary = 1 << 2 };
}

struct Style {
    float GridSpacing = 24.0f;  // grid cell in pixels; 0 or less draws no lines
    int GridPrimaryEvery = 4;   // every n-th line, counted from grid 0, is a primary line
    ImVec2 NodePadding = {8.0f, 8.0f};
    float NodeCornerRounding = 4.0f;
    float NodeBorderThickness = 1.5f;
    float LinkThickness = 3.0f;
    float LinkHoverDistance = 8.0f;  // pixels from the curve
    float PinRadius = 4.0f;
    float PinHoverRadius = 10.0f;
    ImVec2 MiniMapMargin = {8.0f, 8.0f};  // gap between the minimap and the canvas corner
    int Flags = StyleFlags::NodeOutline | StyleFlags::GridLines | StyleFlags::GridLinesPrimary;
    ImU32 Colors[static_cast<int>(Col::COUNT)];
    Style();  // fills Colors with the default dark palette
};
Style& GetStyle();
Style& GetStyle(Context& ctx);

// A per-context stack that survives across canvas scopes and frames. Each colour
// is read once at a fixed point: node slots at BeginNode, link slots at Link(),
// grid slots at BeginNodeEditor, box slots at EndNodeEditor, minimap slots at MiniMap().
void PushColorStyle(Col item, ImU32 color);
void PopColorStyle(int count = 1);  // popping past the bottom is ignored and counted

// ---- Canvas scope -------------------------------------------------------------------
// The canvas covers the current window's remaining content region and draws into
// that window; it opens no child window. EndNodeEditor must follow every
// BeginNodeEditor, also when drawing failed part-way: it closes what is still open.
void BeginNodeEditor();
void EndNodeEditor();

void BeginNode(int node_id);  // pushes node_id on Dear ImGui's ID stack
void EndNode();
void BeginNodeTitleBar();  // submits no item
void EndNodeTitleBar();
void BeginInputAttribute(int attribute_id);  // one row, pin on the node's left edge; no item, no ID
void EndInputAttribute();
void BeginOutputAttribute(int attribute_id);  // one row, pin on the node's right edge
void EndOutputAttribute();
// A curve between two pins, resolved at EndNodeEditor; skipped when either pin
// was not drawn in this canvas frame.
void Link(int link_id, int start_attribute_id, int end_attribute_id);

enum class MiniMapLocation : int { BottomLeft, BottomRight, TopLeft, TopRight };
// A fraction of the canvas size on both axes; NaN or <= 0 draws nothing, above 1 counts as 1.
void MiniMap(float size_fraction = 0.2f, MiniMapLocation location = MiniMapLocation::BottomRight);

// ---- Queries --------------------------------------------------------------------------
// Out-parameters are written only when a query answers true; null pointers are allowed.
bool IsEditorHovered();  // this frame, as computed at BeginNodeEditor
// As of the most recent EndNodeEditor (the previous frame when asked inside the scope).
bool IsAnyAttributeActive(int* attribute_id = nullptr);
bool IsLinkHovered(int* link_id);
bool IsNodeHovered(int* node_id);  // the node under the pointer, not on one of its pins
// Events of the most recent EndNodeEditor, within the same Dear ImGui frame only.
// They do not consume: asking twice gives the same answer.
bool IsLinkCreated(int* started_at_attribute_id, int* ended_at_attribute_id, bool* created_from_snap = nullptr);
bool IsLinkDestroyed(int* link_id);
bool IsLinkDropped(int* started_at_attribute_id = nullptr, bool including_detached_links = true);

// ---- Panning ------------------------------------------------------------------------------
ImVec2 EditorContextGetPanning();
void EditorContextResetPanning(const ImVec2& panning);  // exact, at once, inside or outside the scope
void EditorContextMoveToNode(int node_id);              // puts a known node at the canvas origin

// ---- Node positions ---------------------------------------------------------------------
// The setters create the node's record when the id is unknown; the getters
// return std::nullopt for an unknown id.
void SetNodeGridSpacePos(int node_id, const ImVec2& grid_pos);
void SetNodeScreenSpacePos(int node_id, const ImVec2& screen_pos);
std::optional<ImVec2> GetNodeGridSpacePos(int node_id);
std::optional<ImVec2> GetNodeScreenSpacePos(int node_id);
std::optional<ImVec2> GetNodeDimensions(int node_id);  // (0,0) for a known node never drawn

// ---- Selection -------------------------------------------------------------------------------
// The node selection is ordered by the time nodes joined it. Nodes and links not
// drawn in a canvas frame leave the selections at its EndNodeEditor.
int NumSelectedNodes();
void GetSelectedNodes(int* node_ids);  // writes exactly NumSelectedNodes() ids
std::vector<int> GetSelectedNodes();
void ClearNodeSelection();
void SelectNode(int node_id);  // known id: appended if not selected; unknown id: no-op
int NumSelectedLinks();
void GetSelectedLinks(int* link_ids);
std::vector<int> GetSelectedLinks();

// ---- Extensions: tests, tooling ------------------------------------------------------------------
std::optional<ImVec2> GetPinScreenSpacePos(int attribute_id);  // pin centre as last drawn
bool IsNodeSelected(int node_id);
void ClearLinkSelection();
bool IsNodeDragActive();
// The nodes that the most recent canvas frame moved by a drag, in the order
// they joined the drag; empty when it moved none. A drag moves its nodes at
// BeginNodeEditor, its release frame included, so the answer is complete from
// then until the next BeginNodeEditor of the context, which replaces it.
std::span<const int> GetMovedNodes();
int GetColorStyleStackDepth();

struct Diagnostics {
    int scope_errors = 0;            // calls out of place, repeated ids, mismatched ends
    int recovered_scopes = 0;        // attributes, title bars and nodes closed on the caller's behalf
    int color_stack_underflows = 0;  // PopColorStyle beyond the stack
    int calls_without_context = 0;   // process-wide
};
Diagnostics GetDiagnostics();  // counters of the current context plus the process-wide one
void ResetDiagnostics();

// ---- Scopes ---------------------------------------------------------------------------------------
// Pairs of the calls above for a C++ scope: the closing call runs on every way
// out, an exception included. Guards are neither copied nor moved.

// BeginNodeEditor, then EndNodeEditor exactly once: at end(), which lets the
// caller ask the queries that follow EndNodeEditor, or else when the scope is left.
class [[nodiscard]] EditorScope {
public:
    [[nodiscard]] EditorScope() { BeginNodeEditor(); }
    ~EditorScope() { end(); }
    EditorScope(const EditorScope&) = delete;
    EditorScope& operator=(const EditorScope&) = delete;

    void end() {
        if (!_open) return;
        _open = false;
        EndNodeEditor();
    }

private:
    bool _open = true;
};

// Colours pushed for a scope: everything push() pushed is popped when the
// scope is left. The pops act on the context current then, so the scope must
// close before a change of the current context made around it is undone.
class [[nodiscard]] ColorStyles {
public:
    [[nodiscard]] ColorStyles() = default;
    ~ColorStyles() { PopColorStyle(_count); }
    ColorStyles(const ColorStyles&) = delete;
    ColorStyles& operator=(const ColorStyles&) = delete;

    void push(Col item, ImU32 color) {
        PushColorStyle(item, color);
        ++_count;
    }
    int count() const noexcept { return _count; }

private:
    int _count = 0;
};

}  // namespace mosaro::node_canvas
