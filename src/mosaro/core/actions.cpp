/*
 * Takes ownership of the three callables and refuses an empty one up front, so the forwarding
 * methods can call them without testing.
 */
#include "mosaro/core/actions.hpp"

#include <utility>

#include "mosaro/core/errors.hpp"

namespace mosaro {

AppActions::AppActions(RequestRedraw request_redraw, ResetLayout reset_layout, SetTheme set_theme)
    : _request_redraw(std::move(request_redraw)),
      _reset_layout(std::move(reset_layout)),
      _set_theme(std::move(set_theme)) {
    // Tests the members because the parameters have already been moved from.
    if (!_request_redraw) throw ValueError("AppActions needs request_redraw");
    if (!_reset_layout) throw ValueError("AppActions needs reset_layout");
    if (!_set_theme) throw ValueError("AppActions needs set_theme");
}

}  // namespace mosaro
