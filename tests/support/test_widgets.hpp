#pragma once
// Small widgets for tests of containers and tiles: a probe that notes what it
// finds when drawn, a button-like widget that takes a row's budget, a value
// widget that only declares its state default, one that throws, and one that
// fires change callbacks when clicked.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "mosaro/core/state_map.hpp"
#include "mosaro/theme.hpp"
#include "mosaro/widgets/base.hpp"

namespace mosaro::testing {

inline WidgetRenderContext widget_context(std::shared_ptr<StateMap> state = std::make_shared<StateMap>(),
                                          CoalescingDispatcher* dispatcher = nullptr, Entity entity = 7) {
    return WidgetRenderContext{.theme = std::make_shared<const Theme>(theme_dark()),
                               .tile_id = "panel",
                               .entity = entity,
                               .available = ImVec2(300, 200),
                               .state = std::move(state),
                               .dispatcher = dispatcher};
}

// Notes, each time it is drawn, the item width in force (unfloored, as
// pushed), whether one was pushed in the current window, and where the cursor
// was; then reserves `size`.
class Probe : public Widget {
public:
    explicit Probe(std::optional<std::string> label = std::nullopt, ImVec2 size = ImVec2(10, 10))
        : _label(std::move(label)), _size(size) {}

    void render(const WidgetRenderContext&) override {
        const ImGuiWindow* window = ImGui::GetCurrentWindow();
        ++renders;
        item_width = window->DC.ItemWidth;
        width_pushed = window->DC.ItemWidthStack.Size > 0;
        cursor = ImGui::GetCursorPos();
        ImGui::Dummy(_size);
    }
    std::optional<std::string> label() const override { return _label; }

    int renders = 0;
    float item_width = 0.0f;
    bool width_pushed = false;
    ImVec2 cursor;

private:
    std::optional<std::string> _label;
    ImVec2 _size;
};

// Takes a row's whole budget as its width, like a button.
class RowButton : public Widget {
public:
    explicit RowButton(std::string label) : _label(std::move(label)) {}
    void render(const WidgetRenderContext&) override {
        ImGui::Button(_label.c_str(), ImVec2(width, 0.0f));
        drawn_width = ImGui::GetItemRectSize().x;
    }
    std::optional<std::string> label() const override { return _label; }
    bool fills_row_budget() const override { return true; }
    void set_row_width(float w) override { width = w; }

    float width = 0.0f;
    float drawn_width = 0.0f;

private:
    std::string _label;
};

// A value widget as far as state defaults go: one (key, default) pair.
class ValueStub : public Widget {
public:
    ValueStub(std::string key, Value default_value) : _key(std::move(key)), _default(std::move(default_value)) {}
    std::optional<StateDefaults> state_default_items() const override { return StateDefaults{{_key, _default}}; }

private:
    std::string _key;
    Value _default;
};

class ThrowingWidget : public Widget {
public:
    void render(const WidgetRenderContext&) override {
        ImGui::PushID("left open by the thrower");
        throw std::runtime_error("widget failed");
    }
};

// A button that, when clicked, fires its two change callbacks through the
// dispatcher, with itself as source and distinct events, as a list editor
// fires "select" and "remove".
class FiringButton : public Widget {
public:
    FiringButton(std::string label, OnChange first, OnChange second = {})
        : _label(std::move(label)), _first(std::move(first)), _second(std::move(second)) {}
    void render(const WidgetRenderContext& ctx) override {
        const bool clicked = ImGui::Button(_label.c_str());
        centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) * 0.5f,
                        (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) * 0.5f);
        if (clicked) {
            ++clicks;
            _call_on_change(_first, ctx, Value(clicks), this, "select");
            _call_on_change(_second, ctx, Value(-clicks), this, "remove");
        }
    }
    int clicks = 0;
    ImVec2 centre;  // of the button, on screen, as last drawn

private:
    std::string _label;
    OnChange _first;
    OnChange _second;
};

}  // namespace mosaro::testing
