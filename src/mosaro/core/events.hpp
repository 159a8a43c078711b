#pragma once
// Input event records handed to application code. Immutable once built: they
// are passed to handlers by const reference.
//
// MouseEvent and KeyEvent are public types for applications; the library
// builds neither. ImageMouseEvent is what an image tile's handlers receive,
// DropEvent what the application's drop handler receives; both are delivered
// on the interface thread.

#include <optional>
#include <string>
#include <vector>

#include "mosaro/compat.hpp"

struct GLFWwindow;

namespace mosaro {

// A pointer event.
struct MouseEvent {
    double x = 0.0;
    double y = 0.0;
    std::optional<int> button;  // the button concerned, if any
    std::string kind = "move";

    bool operator==(const MouseEvent&) const = default;
    MOSARO_RECORD(MouseEvent, x, y, button, kind)
};

// A keyboard event.
struct KeyEvent {
    int key = 0;  // key code
    int scancode = 0;
    int mods = 0;  // modifier bits
    std::string kind = "down";

    bool operator==(const KeyEvent&) const = default;
    MOSARO_RECORD(KeyEvent, key, scancode, mods, kind)
};

// A pointer action on the image an image tile shows.
struct ImageMouseEvent {
    std::string tile;  // the tile's id; a tile without one is named by its entity number in decimal
    double x = 0.0;    // position in image pixels: u * image width (0 when the width is 0)
    double y = 0.0;    // v * image height (0 when the height is 0)
    double u = 0.0;    // fraction of the drawn rectangle's width, from its left edge
    double v = 0.0;    // fraction of the drawn rectangle's height, from its top edge
    int button = 0;    // Dear ImGui's numbering: 0 left, 1 right, 2 middle
    // "press", "release", "click", "double_click" or "drag" from the image
    // tile, which never sends the default.
    std::string kind = "move";

    bool operator==(const ImageMouseEvent&) const = default;
    MOSARO_RECORD(ImageMouseEvent, tile, x, y, u, v, button, kind)
};

// Files dropped on the application's window.
struct DropEvent {
    GLFWwindow* window = nullptr;     // the window they were dropped on, passed through untouched
    std::vector<std::string> paths;  // in the order the window system reported them, none empty

    bool operator==(const DropEvent&) const = default;
    MOSARO_RECORD(DropEvent, window, paths)
};

}  // namespace mosaro
