// The scopes of imgui_ctx close what they open on every way out. A missing or
// extra pop aborts the assert-enabled Dear ImGui build, so balance is checked
// on Dear ImGui's own stacks, after normal bodies and after throwing ones.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "mosaro/core/errors.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "support/gui_harness.hpp"

namespace {

namespace ix = mosaro::ix;
using mosaro::testing::GuiHarness;
using mosaro::testing::stack_depths;
using mosaro::testing::StackDepths;

// A type of its own, so that EXPECT_THROW(..., Boom) cannot be satisfied by an error that a guard
// throws itself.
struct Boom : std::runtime_error {
    Boom() : std::runtime_error("boom") {}
};

// Exact comparison is enough here: the colours are stored and read back without any arithmetic on
// them.
bool same(const ImVec4& a, const ImVec4& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// One guard to try. open builds the guard and calls body while it is alive, so the guard closes
// when open returns or when body throws through it. check_inside looks just at the stacks this
// guard should move; the balance of all recorded stacks is compared by the test that runs the
// cases.
struct ScopeCase {
    const char* name;
    // Opens the scope around body().
    std::function<void(const std::function<void()>& body)> open;
    // What the body must see inside the scope, given the depths outside it.
    std::function<void(const StackDepths& outside, const StackDepths& inside)> check_inside;
};

std::vector<ScopeCase> scope_cases() {
    // The lambdas below capture this by value, because the returned list outlives this function.
    const ImVec4 red(1, 0, 0, 1);
    return {
        {"Id text", [](auto& body) { ix::Id s("x"); body(); },
         [](auto& o, auto& i) { EXPECT_EQ(i.ids, o.ids + 1); }},
        {"Id string_view", [](auto& body) { ix::Id s(std::string_view("xy", 1)); body(); },
         [](auto& o, auto& i) { EXPECT_EQ(i.ids, o.ids + 1); }},
        {"Id empty string_view", [](auto& body) { ix::Id s{std::string_view()}; body(); },
         [](auto& o, auto& i) { EXPECT_EQ(i.ids, o.ids + 1); }},
        {"Id int", [](auto& body) { ix::Id s(7); body(); }, [](auto& o, auto& i) { EXPECT_EQ(i.ids, o.ids + 1); }},
        {"Id int64", [](auto& body) { ix::Id s(std::int64_t{7}); body(); },
         [](auto& o, auto& i) { EXPECT_EQ(i.ids, o.ids + 1); }},
        {"StyleColor", [red](auto& body) { ix::StyleColor s(ImGuiCol_Text, red); body(); },
         [red](auto& o, auto& i) {
             // The depth shows that something was pushed, the colour read back shows that it went
             // to the right entry.
             EXPECT_EQ(i.colors, o.colors + 1);
             EXPECT_TRUE(same(ImGui::GetStyleColorVec4(ImGuiCol_Text), red));
         }},
        {"StyleVar float", [](auto& body) { ix::StyleVar s(ImGuiStyleVar_Alpha, 0.5f); body(); },
         [](auto& o, auto& i) {
             EXPECT_EQ(i.style_vars, o.style_vars + 1);
             EXPECT_EQ(ImGui::GetStyle().Alpha, 0.5f);
         }},
        {"StyleVar vec2", [](auto& body) { ix::StyleVar s(ImGuiStyleVar_ItemSpacing, ImVec2(9, 7)); body(); },
         [](auto& o, auto& i) {
             EXPECT_EQ(i.style_vars, o.style_vars + 1);
             EXPECT_EQ(ImGui::GetStyle().ItemSpacing.y, 7.0f);
         }},
        {"Styles",
         [red](auto& body) {
             // Two colours and three variables, of float and ImVec2 kind mixed, so the guard has
             // to pop 2 from one stack and 3 from the other.
             ix::Styles s({{ImGuiCol_Text, red}, {ImGuiCol_Border, red}},
                          {{ImGuiStyleVar_Alpha, 0.25f}, {ImGuiStyleVar_FramePadding, ImVec2(3, 4)},
                           {ImGuiStyleVar_ItemSpacing, ImVec2(5, 6)}});
             body();
         },
         [red](auto& o, auto& i) {
             EXPECT_EQ(i.colors, o.colors + 2);
             EXPECT_EQ(i.style_vars, o.style_vars + 3);
             EXPECT_TRUE(same(ImGui::GetStyleColorVec4(ImGuiCol_Border), red));
             EXPECT_EQ(ImGui::GetStyle().Alpha, 0.25f);
             EXPECT_EQ(ImGui::GetStyle().FramePadding.y, 4.0f);
         }},
        {"Styles vars only", [](auto& body) { ix::Styles s({}, {{ImGuiStyleVar_Alpha, 0.5f}}); body(); },
         [](auto& o, auto& i) {
             // An empty colour list must leave the colour stack alone while the variable is still
             // pushed.
             EXPECT_EQ(i.colors, o.colors);
             EXPECT_EQ(i.style_vars, o.style_vars + 1);
         }},
        {"Window", [](auto& body) { ix::Window w("##scope_window"); EXPECT_TRUE(w); body(); },
         [](auto& o, auto& i) { EXPECT_EQ(i.windows, o.windows + 1); }},
        {"MenuBar",
         [](auto& body) {
             // BeginMenuBar returns false unless its window carries the MenuBar flag. The one
             // extra window that is counted is this host; the bar adds none.
             ix::Window w("##with_menu_bar", nullptr, ImGuiWindowFlags_MenuBar);
             ix::MenuBar bar;
             EXPECT_TRUE(bar);
             body();
         },
         [](auto& o, auto& i) { EXPECT_EQ(i.windows, o.windows + 1); }},
        {"Table", [](auto& body) { ix::Table t("##table", 3); EXPECT_TRUE(t); body(); },
         [](auto& o, auto& i) { EXPECT_EQ(i.tables, o.tables + 1); }},
        {"Child", [](auto& body) { ix::Child c("##tabs_content", {120, 40}); body(); },
         [](auto& o, auto& i) {
             // Without a bg_color no colour may be pushed, so only the window depth changes.
             EXPECT_EQ(i.windows, o.windows + 1);
             EXPECT_EQ(i.colors, o.colors);
         }},
        {"Child with colour",
         [](auto& body) {
             ix::Child c("##coloured", {120, 40}, {.bg_color = ImVec4(0.1f, 0.2f, 0.3f, 1.0f)});
             body();
         },
         [](auto& o, auto& i) {
             // The background colour stays pushed for as long as the child is open, so the guard
             // has both a window and a colour to close.
             EXPECT_EQ(i.windows, o.windows + 1);
             EXPECT_EQ(i.colors, o.colors + 1);
             EXPECT_TRUE(same(ImGui::GetStyleColorVec4(ImGuiCol_ChildBg), ImVec4(0.1f, 0.2f, 0.3f, 1.0f)));
         }},
        {"IdChild",
         [](auto& body) {
             ix::IdChild c(7, "##widget_scroll", {300, 200}, {.bg_color = ImVec4(0, 1, 0, 1)});
             body();
         },
         [](auto& o, auto& i) {
             EXPECT_EQ(i.windows, o.windows + 1);
             EXPECT_EQ(i.colors, o.colors + 1);
         }},
        {"TreeNode",
         [](auto& body) {
             // A tree node starts closed, and a closed one pushes nothing. Forcing it open is what
             // gives the guard something to pop.
             ImGui::SetNextItemOpen(true);
             ix::TreeNode t("node");
             EXPECT_TRUE(t);
             body();
         },
         [](auto& o, auto& i) { EXPECT_EQ(i.tree, o.tree + 1); }},
        {"TreeNode without push",
         [](auto& body) {
             // With this flag an open node pushes nothing on the tree stack. The guard must tell
             // "open" from "pushed": a pop here would be one too many, hence the unchanged depth
             // expected below.
             ix::TreeNode t("header", ImGuiTreeNodeFlags_DefaultOpen | ImGuiTreeNodeFlags_NoTreePushOnOpen);
             EXPECT_TRUE(t);
             body();
         },
         [](auto& o, auto& i) { EXPECT_EQ(i.tree, o.tree); }},
        {"Group", [](auto& body) { ix::Group g; body(); }, [](auto& o, auto& i) { EXPECT_EQ(i.groups, o.groups + 1); }},
        {"TabBar and TabItem",
         [](auto& body) {
             // Dear ImGui shows the first tab of a new bar in the bar's first frame, so the item
             // is open without a click.
             ix::TabBar bar("##bar");
             EXPECT_TRUE(bar);
             ix::TabItem item("first");
             EXPECT_TRUE(item);
             body();
         },
         [](auto& o, auto& i) { EXPECT_EQ(i.tab_bars, o.tab_bars + 1); }},
        {"Popup",
         [](auto& body) {
             // OpenPopup and BeginPopup must run in the same ID scope to mean the same popup. It
             // then opens within this frame, and being a window it raises both depths checked
             // below.
             ImGui::OpenPopup("##popup");
             ix::Popup p("##popup");
             EXPECT_TRUE(p);
             body();
         },
         [](auto& o, auto& i) {
             EXPECT_EQ(i.windows, o.windows + 1);
             EXPECT_EQ(i.popups, o.popups + 1);
         }},
        {"PopupModal",
         [](auto& body) {
             ImGui::OpenPopup("modal");
             ix::PopupModal p("modal");
             EXPECT_TRUE(p);
             body();
         },
         [](auto& o, auto& i) { EXPECT_EQ(i.popups, o.popups + 1); }},
        {"Disabled", [](auto& body) { ix::Disabled d; body(); },
         [](auto& o, auto& i) {
             // BeginDisabled counts its own nesting and also pushes the item flags, so one call
             // moves both depths.
             EXPECT_EQ(i.disabled, o.disabled + 1);
             EXPECT_EQ(i.item_flags, o.item_flags + 1);
         }},
        {"Tooltip", [](auto& body) { ix::Tooltip t; body(); },
         [](auto& o, auto& i) { EXPECT_EQ(i.windows, o.windows + 1); }},
        {"ListBox", [](auto& body) { ix::ListBox l("##list", {100, 60}); EXPECT_TRUE(l); body(); },
         [](auto& o, auto& i) {
             // A list box is a child window wrapped in a group, so both must be closed.
             EXPECT_EQ(i.windows, o.windows + 1);
             EXPECT_EQ(i.groups, o.groups + 1);
         }},
        {"ItemWidth", [](auto& body) { ix::ItemWidth w(42.0f); body(); },
         [](auto& o, auto& i) {
             EXPECT_EQ(i.item_widths, o.item_widths + 1);
             // A positive item width is taken as it is, so the value pushed can be read back
             // directly.
             EXPECT_EQ(ImGui::CalcItemWidth(), 42.0f);
         }},
        {"TextWrapPos", [](auto& body) { ix::TextWrapPos w; body(); },
         [](auto& o, auto& i) { EXPECT_EQ(i.text_wraps, o.text_wraps + 1); }},
        {"Indent",
         [](auto& body) {
             // An indent has no stack to count. It is seen by the cursor moving 8 units to the
             // right, which is why the depth check for this case is empty.
             const float x = ImGui::GetCursorPosX();
             ix::Indent in(8.0f);
             EXPECT_EQ(ImGui::GetCursorPosX(), x + 8.0f);
             body();
         },
         [](auto&, auto&) {}},
    };
}

// Runs each case twice, in a frame of its own: once with the body returning and once with it
// throwing. The check inside proves that the guard opened something, the comparison afterwards
// that it closed exactly that.
TEST(ImguiCtx, EveryScopeIsBalancedAfterANormalAndAThrowingBody) {
    GuiHarness h;
    for (const ScopeCase& c : scope_cases()) {
        for (const bool throwing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (throwing ? ", throwing body" : ", normal body"));
            h.frame_in_window([&] {
                // Taken inside the host window, so the window and whatever the harness opened are
                // part of the baseline and not of the difference.
                const StackDepths outside = stack_depths();
                StackDepths inside;
                bool ran = false;
                auto body = [&] {
                    // Without this flag a normal case whose scope skipped the body would pass,
                    // having checked nothing.
                    ran = true;
                    inside = stack_depths();
                    c.check_inside(outside, inside);
                    // Thrown after the checks and while the guard is alive, so the closing is done
                    // by its destructor during unwinding.
                    if (throwing) throw Boom();
                };
                // Boom is caught here, within the frame, so the depths can be compared before the
                // harness ends the frame.
                if (throwing) EXPECT_THROW(c.open(body), Boom);
                else c.open(body);
                EXPECT_TRUE(ran);
                // Compares the whole record, so a push onto a stack that the case's own check does
                // not look at is found here.
                EXPECT_EQ(stack_depths(), outside);
            });
        }
    }
}

// The same colour is pushed by two guards with an ID and a child between them, so the way out
// crosses several stacks in turn.
TEST(ImguiCtx, NestedScopesCloseInReverseOrderAndRestoreTheStyle) {
    GuiHarness h;
    h.frame_in_window([] {
        // A copy, because GetStyle returns a reference to the live style, which would be compared
        // with itself at the end.
        const ImGuiStyle before = ImGui::GetStyle();
        const StackDepths outside = stack_depths();
        // The text colour goes from its old value to red (a), green (b), then blue and back to
        // green by the raw pair. Unwinding destroys b, child, id and a in that order, which leads
        // back over red to the old value.
        EXPECT_THROW(
            {
                ix::StyleColor a(ImGuiCol_Text, ImVec4(1, 0, 0, 1));
                ix::Id id("outer");
                ix::Child child("##nested", {100, 100});
                ix::StyleColor b(ImGuiCol_Text, ImVec4(0, 1, 0, 1));
                // A body that balances its own pushes does not change what the scope pops.
                ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 1, 1));
                ImGui::PopStyleColor();
                EXPECT_TRUE(same(ImGui::GetStyleColorVec4(ImGuiCol_Text), ImVec4(0, 1, 0, 1)));
                throw Boom();
            },
            Boom);
        EXPECT_EQ(stack_depths(), outside);
        // Equal depths alone would not show that the old value came back, so the colour itself is
        // compared too.
        EXPECT_TRUE(same(ImGui::GetStyle().Colors[ImGuiCol_Text], before.Colors[ImGuiCol_Text]));
    });
}

// Covers guards whose begin call returns false. Dear ImGui has two rules: Begin and BeginChild
// need their end call whatever they return, while menu bars, menus and tables must get one only
// after a true. A guard that mixes the two up leaves the stacks unbalanced.
TEST(ImguiCtx, BeginThatReportsClosedGetsNoEndCall) {
    GuiHarness h;
    // These start as the opposite of what is expected at the end, so a block that did not run
    // fails the test.
    bool child_body_ran = false;
    bool table_opened = true;
    bool menu_bar_opened = true;
    bool menu_opened = true;
    bool window_opened = true;
    for (int frame = 0; frame < 3; ++frame) {  // a wrong End would trip Dear ImGui's checks at once
        h.frame_in_window([&] {
            const StackDepths outside = stack_depths();
            {
                // No MenuBar flag on the host window: BeginMenuBar returns false.
                ix::MenuBar bar;
                // Copied out because the guard is gone at the end of its block, before the flag is
                // checked.
                menu_bar_opened = static_cast<bool>(bar);
            }
            {
                ix::Window w("##menus", nullptr, ImGuiWindowFlags_MenuBar);
                ix::MenuBar bar;
                ix::Menu menu("File", false);  // disabled and never clicked: not open
                menu_opened = static_cast<bool>(menu);
            }
            {
                // A child far below the visible area is clipped: BeginChild
                // returns false, yet its body runs; a table inside reports closed.
                ImGui::SetCursorPos({10, 5000});
                ix::Child c("##clipped", {100, 100});
                // Set without asking the guard: the body of a clipped child runs, unlike that of a
                // closed menu or table.
                child_body_ran = true;
                ix::Table t("##clipped_table", 2);
                table_opened = static_cast<bool>(t);
            }
            {
                // Begin returns false for a collapsed window, but the window is on the stack all
                // the same and must be ended.
                ImGui::SetNextWindowCollapsed(true);
                ix::Window w("##collapsed");
                window_opened = static_cast<bool>(w);
            }
            // Compared in each frame, after all four blocks, since a window can act differently in
            // its first frame than in later ones.
            EXPECT_EQ(stack_depths(), outside);
        });
    }
    EXPECT_FALSE(menu_bar_opened);
    EXPECT_FALSE(menu_opened);
    EXPECT_TRUE(child_body_ran);
    EXPECT_FALSE(table_opened);
    EXPECT_FALSE(window_opened);
}

// A menu opens only through a click, so this needs a UI that lives over several steps: lay it out,
// click the label, see it open, then throw from inside it.
TEST(ImguiCtx, OpenedMenuClosesOnAThrowingBody) {
    GuiHarness h;
    ImVec2 file_pos;
    int opened_frames = 0;
    bool throw_now = false;
    h.set_ui([&] {
        // A fixed position and size keep the label in one place between measuring it and clicking
        // it.
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 300});
        ix::Window w("##app", nullptr, ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoSavedSettings);
        // Declared in the if, the bar lives until the closing brace of the if, so the menu inside
        // it is closed first.
        if (ix::MenuBar bar; bar) {
            ix::Menu menu("File");
            // Read right after the menu is submitted, so this is the corner of its label. It is
            // needed for the click while the menu is still closed.
            file_pos = ImGui::GetItemRectMin();
            if (menu) {
                ++opened_frames;
                ImGui::MenuItem("Open");
                // Leaves through three guards: the menu, which is a window of its own, the menu
                // bar and the app window.
                if (throw_now) throw Boom();
            }
        }
    });
    h.step(2);
    // Five units in from the corner, so that the click lands on the label and not on its edge.
    h.click({file_pos.x + 5, file_pos.y + 5});
    h.step();
    // Had the click missed, the throw below would not be reached and the rest would prove nothing.
    ASSERT_GT(opened_frames, 0);
    throw_now = true;
    const int before = opened_frames;
    EXPECT_THROW(h.step(), Boom);
    // One more than before: the menu was open in the failing frame, so Boom did come from within
    // its body.
    EXPECT_EQ(opened_frames, before + 1);
    throw_now = false;
    h.step(2);  // the context is still sound: the menu still draws
    EXPECT_GT(opened_frames, before + 1);
}

// Looks at the window that Dear ImGui made rather than at the flags passed in. Inside the guard
// the current window is the child itself.
TEST(ImguiCtx, ChildFlagsMapOntoBorderAndWindowPadding) {
    GuiHarness h;
    h.frame_in_window([] {
        {
            // With no options given, neither a border nor window padding may be switched on.
            ix::Child c("##plain", {50, 50});
            EXPECT_EQ(ImGui::GetCurrentWindow()->WindowBorderSize, 0.0f);
            EXPECT_FALSE(ImGui::GetCurrentWindow()->Flags & ImGuiWindowFlags_AlwaysUseWindowPadding);
        }
        {
            // The two child flags must arrive as a border size and a window flag, joined with the
            // window flag given separately and not replacing it.
            ix::Child c("##framed", {50, 50},
                        {.child_flags = ix::ChildFlags::Border | ix::ChildFlags::AlwaysUseWindowPadding,
                         .window_flags = ImGuiWindowFlags_NoScrollbar});
            const ImGuiWindow* w = ImGui::GetCurrentWindow();
            EXPECT_GT(w->WindowBorderSize, 0.0f);
            EXPECT_TRUE(w->Flags & ImGuiWindowFlags_AlwaysUseWindowPadding);
            EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoScrollbar);
        }
    });
}

// A child can be opened by text or by the ID computed from that text. Both must yield the same
// ChildId, while the window opened by ID does not carry the text in its name.
TEST(ImguiCtx, ChildByIdIsTheChildOfItsNameUnderAShortName) {
    GuiHarness h;
    h.frame_in_window([] {
        ImGuiID by_name = 0;
        {
            ix::Child c("##deep_child_with_a_long_name", {50, 50});
            // Read while this child is current. It closes before the next one opens, so that GetID
            // below hashes the text in the host window's scope, as was done here. Inside the child
            // the same text would give another ID.
            by_name = ImGui::GetCurrentWindow()->ChildId;
        }
        const ImU32 bg = ImGui::ColorConvertFloat4ToU32(ImVec4(1, 0, 0, 1));
        // Taken between the two children, so the comparison after the second shows that its
        // background colour was popped.
        const int colors = GImGui->ColorStack.Size;
        {
            ix::Child c(ImGui::GetID("##deep_child_with_a_long_name"), {50, 50},
                        {.child_flags = ix::ChildFlags::AlwaysUseWindowPadding, .bg_color = ImVec4(1, 0, 0, 1)});
            const ImGuiWindow* w = ImGui::GetCurrentWindow();
            EXPECT_EQ(w->ChildId, by_name);
            EXPECT_EQ(std::string(w->Name).find("long_name"), std::string::npos);
            EXPECT_TRUE(w->Flags & ImGuiWindowFlags_AlwaysUseWindowPadding);
            EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_ChildBg), bg);
        }
        EXPECT_EQ(GImGui->ColorStack.Size, colors);
        // The form taking an ID has to refuse unsupported child flags as well, and must do so
        // before opening anything.
        EXPECT_THROW({ ix::Child c(ImGuiID{1}, {10, 10}, {.child_flags = 1 << 5}); }, mosaro::ValueError);
    });
}

// Two children share a name and differ in their ID scope alone. Dear ImGui keeps a window object
// from one Begin to the next, so comparing pointers tells whether two calls reached the same
// window.
TEST(ImguiCtx, IdChildKeepsSameNamedChildrenApart) {
    GuiHarness h;
    h.frame_in_window([] {
        const ImGuiWindow* first = nullptr;
        const ImGuiWindow* second = nullptr;
        {
            // Opened with a 64-bit 7 here and with an int 7 at the end: both integer types must
            // lead to the same scope.
            ix::IdChild c(std::int64_t{7}, "##widget_scroll", {100, 100});
            first = ImGui::GetCurrentWindow();
        }
        {
            ix::IdChild c(8, "##widget_scroll", {100, 100});
            second = ImGui::GetCurrentWindow();
        }
        EXPECT_NE(first, second);
        // Reopened in the same frame, which makes Dear ImGui append to the existing window instead
        // of making another.
        ix::IdChild again(7, "##widget_scroll", {100, 100});
        EXPECT_EQ(ImGui::GetCurrentWindow(), first);
    });
}

// A scope named by a text from data is that text's own: Dear ImGui's PushID
// would start afresh at a "###" in it and add nothing for an empty one.
TEST(ImguiCtx, EveryTextIsAnIdScopeOfItsOwn) {
    using namespace std::string_view_literals;
    GuiHarness h;
    h.frame_in_window([] {
        // Gives the ID that "item" has inside the given scope; nullopt means no scope at all,
        // which is not the same as an empty text. GetID submits no widget, so asking repeatedly
        // causes no ID conflict.
        const auto id_in = [](std::optional<std::string_view> scope) {
            if (!scope) return ImGui::GetID("item");
            const ix::Id s(*scope);
            return ImGui::GetID("item");
        };
        // Each pair would collide under some shortcut. Hashing that restarts at "###" merges the
        // first pair, and treating an empty text as no scope merges the second. Reading up to the
        // first zero byte turns "\0a" and "\0b" both into an empty text and "a\0" into "a". The sv
        // suffix keeps those zero bytes in the views.
        const std::vector<std::pair<std::optional<std::string_view>, std::optional<std::string_view>>> apart = {
            {"one###same", "two###same"}, {"", std::nullopt}, {""sv, "##"sv}, {"\0a"sv, "\0b"sv},
            {"a"sv, "a\0"sv}, {"###"sv, ""sv}};
        for (const auto& [a, b] : apart) {
            SCOPED_TRACE(::testing::PrintToString(a) + " / " + ::testing::PrintToString(b));
            // Compared within one frame and one host window, so a difference can come from the
            // scope text alone.
            EXPECT_NE(id_in(a), id_in(b));
            EXPECT_EQ(id_in(a), id_in(a)) << "the same in every frame";
        }
        // The const char* form keeps Dear ImGui's rules for fixed texts.
        ImGuiID plain = 0;
        {
            const ix::Id s("fixed");
            plain = ImGui::GetID("item");
        }
        // The raw call is the reference: the guard given a literal must produce the ID that PushID
        // itself leads to.
        ImGui::PushID("fixed");
        EXPECT_EQ(ImGui::GetID("item"), plain);
        ImGui::PopID();
    });
}

// When a constructor throws, the destructor of that guard does not run. Anything pushed before the
// arguments were checked would therefore stay on the stacks, so the checks have to come first.
TEST(ImguiCtx, BadArgumentsFailBeforeAnyGuiCall) {
    GuiHarness h;
    // kind is the text that the caught error's kind() must return, which separates a wrong type
    // from a value out of range.
    struct BadCase {
        const char* name;
        std::function<void()> open;
        const char* kind;
    };
    const std::vector<BadCase> cases = {
        {"Id null text", [] { ix::Id s(static_cast<const char*>(nullptr)); }, "TypeError"},
        {"Id beyond int", [] { ix::Id s(std::int64_t{1} << 40); }, "OverflowError"},
        {"StyleColor unknown", [] { ix::StyleColor s(ImGuiCol_COUNT, ImVec4()); }, "ValueError"},
        {"StyleColor negative", [] { ix::StyleColor s(-1, IM_COL32_WHITE); }, "ValueError"},
        {"StyleVar unknown", [] { ix::StyleVar s(ImGuiStyleVar_COUNT, 1.0f); }, "ValueError"},
        {"StyleVar float for vec2", [] { ix::StyleVar s(ImGuiStyleVar_ItemSpacing, 1.0f); }, "TypeError"},
        {"StyleVar vec2 for float", [] { ix::StyleVar s(ImGuiStyleVar_Alpha, ImVec2(1, 1)); }, "TypeError"},
        // The good entries before the bad one are not pushed either.
        {"Styles bad colour",
         [] { ix::Styles s({{ImGuiCol_Text, ImVec4()}, {999, ImVec4()}}, {{ImGuiStyleVar_Alpha, 1.0f}}); },
         "ValueError"},
        {"Styles bad var",
         [] {
             // Alpha is a float and its entry is fine. WindowPadding takes an ImVec2, so the float
             // given for it is the error, found after a good colour and a good variable.
             ix::Styles s({{ImGuiCol_Text, ImVec4()}},
                          {{ImGuiStyleVar_Alpha, 1.0f}, {ImGuiStyleVar_WindowPadding, 2.0f}});
         },
         "TypeError"},
        {"Menu null label", [] { ix::Menu m(nullptr); }, "TypeError"},
        {"Table null name", [] { ix::Table t(nullptr, 2); }, "TypeError"},
        {"Table no columns", [] { ix::Table t("##t", 0); }, "ValueError"},
        {"Table 65 columns", [] { ix::Table t("##t", 65); }, "ValueError"},
        {"Table set up with other columns",
         [] {
             // Two columns are described for a table of three; the counts have to agree.
             const ix::TableColumn columns[] = {{"A"}, {"B"}};
             ix::Table t("##t", 3, 0, {}, 0.0f, {.columns = columns});
         },
         "ValueError"},
        {"Table null column label",
         [] {
             // The first label is good and the second null, so looking at the first column alone
             // would miss it.
             const ix::TableColumn columns[] = {{"A"}, {nullptr}};
             ix::Table t("##t", 2, 0, {}, 0.0f, {.columns = columns});
         },
         "TypeError"},
        {"Table holding widths of no columns", [] { ix::Table t("##t", 2, 0, {}, 0.0f, {.hold_column_widths = true}); },
         "ValueError"},
        {"TableResize null name", [] { ix::TableResize r(nullptr, 2); }, "TypeError"},
        {"Window null name", [] { ix::Window w(nullptr); }, "TypeError"},
        {"Window empty name", [] { ix::Window w(""); }, "ValueError"},
        {"Child null name", [] { ix::Child c(nullptr, {10, 10}); }, "TypeError"},
        {"Child resize flag", [] { ix::Child c("##c", {10, 10}, {.child_flags = 1 << 2}); }, "ValueError"},
        {"IdChild bad name", [] { ix::IdChild c(3, nullptr, {10, 10}); }, "TypeError"},
        {"IdChild bad flags", [] { ix::IdChild c("tile", "##c", {10, 10}, {.child_flags = 1 << 7}); },
         "ValueError"},
    };
    h.frame_in_window([&] {
        const StackDepths outside = stack_depths();
        // A copy to compare with later; a reference would follow any change that a failing case
        // made.
        const ImGuiStyle style = ImGui::GetStyle();
        for (const BadCase& c : cases) {
            SCOPED_TRACE(c.name);
            // A plain EXPECT_THROW would show the type but not the kind. An exception that is not
            // a mosaro::Error is not caught here and ends the test.
            try {
                c.open();
                ADD_FAILURE() << "no error";
            } catch (const mosaro::Error& e) {
                EXPECT_STREQ(e.kind(), c.kind) << e.what();
            }
            // Checked after each case, inside its trace, so a leak is reported under the case that
            // caused it and not under a later one.
            EXPECT_EQ(stack_depths(), outside);
            EXPECT_TRUE(same(ImGui::GetStyle().Colors[ImGuiCol_Text], style.Colors[ImGuiCol_Text]));
            EXPECT_EQ(ImGui::GetStyle().Alpha, style.Alpha);
        }
    });
}

// The guard passes the caller's pointer on to Dear ImGui, which writes false through it when the
// button is clicked. The bool must therefore outlive the frames that use it.
TEST(ImguiCtx, WindowCloseButtonReportsThroughTheCallersFlag) {
    GuiHarness h;
    bool open = true;
    ImRect title;
    h.set_ui([&] {
        // Once closed, the window is no longer submitted; a caller has to do this itself, as the
        // flag alone does not hide it.
        if (!open) return;
        ImGui::SetNextWindowPos({50, 50});
        ImGui::SetNextWindowSize({300, 200});
        ix::Window w("Closable", &open, ImGuiWindowFlags_NoSavedSettings);
        // Only available while the window is current, so it is stored for the click that follows
        // outside the frame.
        title = ImGui::GetCurrentWindow()->TitleBarRect();
    });
    h.step(2);
    // The close button sits at the right end of the title bar.
    const float y = (title.Min.y + title.Max.y) / 2;
    // Steps over the frame padding and 6 units further, into the button. The title bar ends at x =
    // 50 + 300 = 350, so a padding of 4 would put the click at 340.
    h.click({title.Max.x - ImGui::GetStyle().FramePadding.x - 6, y});
    EXPECT_FALSE(open);
}

// A body may leave raw pairs open (code that knows nothing of the guards, or a
// third-party drawing call) and then throw. The guards it throws through must
// close what it left inside them before their own closing call, which would
// otherwise fail Dear ImGui's stack checks and abort the process.
TEST(ImguiCtx, GuardsThrownThroughCloseRawPairsLeftOpenInside) {
    // Opens something by raw calls and returns without closing it.
    struct Raw {
        const char* name;
        std::function<void()> open;
    };
    // The return values are ignored, as the aim is just to leave things open. Several entries
    // leave two levels, such as a group inside a child, where the inner one has to be closed
    // before the outer one can be.
    const std::vector<Raw> raws = {
        {"TreeNode", [] { ImGui::SetNextItemOpen(true); ImGui::TreeNode("raw node"); }},
        {"BeginGroup", [] { ImGui::BeginGroup(); }},
        {"PushID", [] { ImGui::PushID("raw"); }},
        {"BeginTabBar", [] { ImGui::BeginTabBar("##raw_bar"); ImGui::BeginTabItem("raw tab"); }},
        {"BeginDisabled", [] { ImGui::BeginDisabled(); }},
        {"BeginChild", [] { ImGui::BeginChild("##raw_child", {50, 50}); ImGui::BeginGroup(); }},
        {"BeginTable", [] { ImGui::BeginTable("##raw_table", 2); ImGui::TableNextColumn(); ImGui::BeginGroup(); }},
        {"scrolling BeginTable",
         [] { ImGui::BeginTable("##raw_scroll", 2, ImGuiTableFlags_ScrollY, {100, 100}); ImGui::TableNextColumn(); }},
        {"style pushes",
         [] {
             // Five different stacks in one go: colour, style variable, font, item width and text
             // wrap position. None of them opens a window or a group that would give a hint of
             // what is left.
             ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32_WHITE);
             ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.5f);
             ImGui::PushFont(ImGui::GetFont());
             ImGui::PushItemWidth(10);
             ImGui::PushTextWrapPos(5);
         }},
        {"popup",
         [] {
             ImGui::OpenPopup("##raw_popup");
             ImGui::BeginPopup("##raw_popup");
             ImGui::BeginGroup();
         }},
    };
    // Builds one or two guards around the body; these are what the exception passes through.
    struct Outer {
        const char* name;
        std::function<void(const std::function<void()>&)> open;
    };
    const std::vector<Outer> outers = {
        {"Child", [](auto& body) { ix::Child c("##outer", {200, 200}); body(); }},
        {"Window", [](auto& body) { ix::Window w("##outer_window"); body(); }},
        {"Id in Child",
         [](auto& body) {
             // The ID guard is destroyed first. It has to clear the leftovers down to its own
             // level, without taking away the child that the next guard still has to close.
             ix::Child c("##outer2", {200, 200});
             ix::Id id("scope");
             body();
         }},
        {"Group", [](auto& body) { ix::Group g; body(); }},
        {"TreeNode",
         [](auto& body) {
             ImGui::SetNextItemOpen(true);
             ix::TreeNode t("outer node");
             body();
         }},
        {"TabItem",
         [](auto& body) {
             // Two guards again: the item must be closed before the bar, with the leftovers gone
             // before either.
             ix::TabBar bar("##outer_bar");
             ix::TabItem item("outer tab");
             body();
         }},
        {"Table",
         [](auto& body) {
             ix::Table t("##outer_table", 2);
             // Moves into a cell first, so the leftovers are opened inside a table cell and not
             // between BeginTable and the first column.
             ImGui::TableNextColumn();
             body();
         }},
        {"Popup",
         [](auto& body) {
             ImGui::OpenPopup("##outer_popup");
             ix::Popup p("##outer_popup");
             body();
         }},
        {"Disabled", [](auto& body) { ix::Disabled d; body(); }},
    };
    GuiHarness h;
    // Nine outer scopes times ten leftovers make 90 combinations, all on one harness, so damage
    // from one would also show in those after it.
    for (const Outer& outer : outers) {
        for (const Raw& raw : raws) {
            SCOPED_TRACE(std::string(raw.name) + " inside " + outer.name);
            h.frame_in_window([&] {
                const StackDepths before = stack_depths();
                // The raw call comes first, then the throw, so the leftovers are already open when
                // the first guard is destroyed.
                EXPECT_THROW(outer.open([&] {
                    raw.open();
                    throw Boom();
                }),
                             Boom);
                EXPECT_EQ(stack_depths(), before);
                // Draws in the host window after the cleanup: closing too much would have taken
                // that window away as well.
                ImGui::TextUnformatted("the window goes on");
            });
        }
    }
}

// Here no guard is on the way, so one call has to close it all: a window, a child, a table and a
// group, with pushes between them at different levels.
TEST(ImguiCtx, RecoverFrameStacksClosesWhatRawCallsLeftOpen) {
    GuiHarness h;
    StackDepths start;
    h.frame([&] {
        start = stack_depths();  // the implicit fallback window only
        ImGui::Begin("raw window");
        ImGui::PushFont(ImGui::GetFont());
        ImGui::PushID("a");
        ImGui::BeginChild("raw child", {100, 100}, true);
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.5f);
        // The second font push, now inside the child; the first was made outside it. The fonts
        // therefore have to come off at two levels and not in one go.
        ImGui::PushFont(ImGui::GetFont());
        ImGui::BeginTable("raw table", 2);
        ImGui::BeginGroup();
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32_WHITE);
        ix::recover_frame_stacks();
        // Equal to the start, so the fallback window that Dear ImGui opened itself must be left in
        // place.
        EXPECT_EQ(stack_depths(), start);
    });  // the frame ends and renders normally
    ASSERT_NE(h.draw_data(), nullptr);
    h.frame([] {});  // and the next one starts clean
    ix::recover_frame_stacks();  // outside a frame: nothing to do
}

}  // namespace

// One row of text is lower than 120 units, so the height measured has to come from the size given
// and not from the content.
TEST(ImguiCtx, TableTakesTheOuterSizeGiven) {
    GuiHarness h;
    ImVec2 size;
    h.frame_in_window([&] {
        {
            ix::Table t("##sized", 2, ImGuiTableFlags_SizingStretchProp, ImVec2(300, 120));
            // Returns from the lambda only; size then stays zero and the checks at the end fail
            // too.
            ASSERT_TRUE(t);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::TextUnformatted("cell");
        }
        // Read after the guard's block, because the table becomes the last item once EndTable has
        // run.
        size = ImGui::GetItemRectSize();
    });
    EXPECT_EQ(size.x, 300.0f);
    EXPECT_EQ(size.y, 120.0f);
}

// A resizable table whose caller holds its column widths, as a panel does:
// A and B fixed, C stretching, none shown narrower than its least. A border
// the user drags, a column fitted alone (a double click on its border) and
// every column fitted change the widths the caller holds, within each
// column's smallest width, and the table shows them from then on.
TEST(ImguiCtx, TableResizeAppliesTheUsersResizingWithinTheSmallestWidths) {
    GuiHarness h;
    using Widths = std::array<float, 3>;
    const Widths least = {40.0f, 50.0f, 30.0f};
    // What the caller holds between frames. It may be less than what is shown: C is held as 0 and
    // enters the layout as its least, 30.
    Widths kept = {60.0f, 60.0f, 0.0f};
    // Points at Dear ImGui's own table, refreshed in each frame, so that the code between the
    // frames can read the column positions.
    ImGuiTable* shown = nullptr;
    h.set_ui_in_window([&] {
        // Made before the table begins: what the user did has to be in the widths before they go
        // into this frame's columns.
        const ix::TableResize resize("##held", 3);
        Widths widths{};
        // A fitted width is stored as it came and raised just for showing. If B is fitted to 20 it
        // is held as 20 and shown as 50.
        for (std::size_t c = 0; c < 3; ++c) {
            if (const auto fitted = resize.fitted(static_cast<int>(c))) kept[c] = *fitted;
            widths[c] = std::max(least[c], kept[c]);
        }
        // A and B together no wider than 220.
        resize.apply(widths, kept, {.min_widths = least, .room = 220.0f - widths[0] - widths[1]});
        // Built anew from the widths after apply, so a change made by the user reaches the table
        // in the same frame.
        const ix::TableColumn columns[] = {{"A", ImGuiTableColumnFlags_WidthFixed, widths[0]},
                                           {"B", ImGuiTableColumnFlags_WidthFixed, widths[1]},
                                           {"C", ImGuiTableColumnFlags_WidthStretch}};
        const ix::Table table("##held", 3, ImGuiTableFlags_Resizable | ImGuiTableFlags_SizingFixedFit,
                              ImVec2(0.0f, 0.0f), 0.0f, {.columns = columns, .hold_column_widths = true});
        ASSERT_TRUE(table);
        shown = GImGui->CurrentTable;
        ImGui::TableHeadersRow();
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::Dummy(ImVec2(70.0f, 10.0f));  // what a fit of A fits it to
        ImGui::TableSetColumnIndex(1);
        ImGui::Dummy(ImVec2(20.0f, 10.0f));  // less than B's least
    });
    // WidthGiven is the width the layout really used, not the one asked for.
    const auto given = [&] { return std::array{shown->Columns[0].WidthGiven, shown->Columns[1].WidthGiven}; };
    // The right edge of the column, 4 units below the table's top, which lies in the header row.
    const auto border = [&](int column) { return ImVec2(shown->Columns[column].MaxX, shown->OuterRect.Min.y + 4.0f); };
    const auto drag = [&](int column, float dx) {
        h.drag(border(column), ImVec2(border(column).x + dx, border(column).y));
    };
    // Some frames to settle, after which both columns show the 60 they started with, as that is
    // above their least.
    h.step(3);
    EXPECT_EQ(given(), (std::array{60.0f, 60.0f}));
    // The steps build on each other: each starts from the widths the one before left. Narrowing A
    // by 100 stops at 40, so 20 go to B: 60 becomes 80. Fitting A gives 70. B may then grow by the
    // room left, 220 - 70 - 80 = 70, to 150, though it was dragged by 300.
    const struct {
        const char* name;
        std::function<void()> act;
        std::array<float, 2> want;
    } steps[] = {
        // Room moves between A and B, as far as A's least.
        {"A narrowed far", [&] { drag(0, -100.0f); }, {40.0f, 80.0f}},
        // A fitted alone to its content, B untouched.
        {"A fitted", [&] { h.double_click(border(0)); }, {70.0f, 80.0f}},
        // B, left of the stretching column, widens alone, within the room.
        {"B widened far", [&] { drag(1, 300.0f); }, {70.0f, 150.0f}},
        // Every fixed column fitted to its content, B then shown at its least.
        {"all fitted", [&] { ImGui::TableSetColumnWidthAutoAll(shown); }, {70.0f, 50.0f}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // The input and its effect on the widths take more than one frame, so the result is read
        // after four.
        h.step(4);
        EXPECT_EQ(given(), step.want);
    }
}

// A scrolling tab bar in a child window whose width and content height
// change under it, with and without the options: kept in view, the
// selected (last) tab is shown whole after the child narrows; with room for
// the scroll bar, the bar ends in one place whether the content is taller
// than the child (a scroll bar shown) or not.
TEST(ImguiCtx, TabBarOptionsKeepTheSelectedTabInViewAndTheBarsEndInPlace) {
    struct Seen {
        float bar_end = 0.0f;
        bool selected_whole = false;
    };
    // Draws one frame and reports where the bar ended and whether the selected tab was whole. The
    // child is 200 high, so content of 400 brings up its scroll bar and content of 10 does not.
    const auto draw = [](GuiHarness& h, const ix::TabBarOptions& options, float width, bool tall) {
        Seen seen;
        h.frame_in_window([&] {
            const ix::Child child("##panel", ImVec2(width, 200.0f));
            const ix::TabBar bar("##tabs", ImGuiTabBarFlags_FittingPolicyScroll, options);
            ASSERT_TRUE(bar);
            ImGuiTabBar* tabs = GImGui->CurrentTabBar;
            for (const char* name : {"First", "Second", "Third", "Fourth", "Fifth"}) {
                // Asks for the last tab only while nothing is selected. Asking in each frame could
                // scroll the tab into view by itself and hide what the option does.
                const ix::TabItem tab(name, nullptr, std::string_view(name) == "Fifth" && tabs->SelectedTabId == 0
                                                         ? ImGuiTabItemFlags_SetSelected
                                                         : 0);
                if (tab) ImGui::Dummy(ImVec2(10.0f, tall ? 400.0f : 10.0f));
            }
            // Looked up after all tabs are submitted but before the bar closes, while the pointer
            // to the current bar still holds.
            const ImGuiTabItem* selected = ImGui::TabBarFindTabByID(tabs, tabs->SelectedTabId);
            if (!selected) return;  // selected from the next frame on
            EXPECT_STREQ(tabs->GetTabName(selected), "Fifth");
            // Laid out at the first tab item: BarRect ends before the arrows.
            const float left = tabs->BarRect.Min.x + selected->Offset - tabs->ScrollingAnim;
            // Both edges must lie within the bar, with half a unit allowed for rounding. The tab's
            // offset counts from the start of the row of tabs, so the distance scrolled is taken
            // off it.
            seen.selected_whole = left >= tabs->BarRect.Min.x - 0.5f && left + selected->Width <= tabs->BarRect.Max.x + 0.5f;
            seen.bar_end = tabs->BarRect.Max.x;
        });
        return seen;
    };
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept in view" : "not kept in view");
        // A new harness per setting, so that the selection and the scroll position do not carry
        // over.
        GuiHarness h;
        const ix::TabBarOptions options{.keep_selected_in_view = keep};
        // Scrolling is animated, so ten frames pass before the position is judged.
        for (int i = 0; i < 10; ++i) draw(h, options, 300.0f, false);
        EXPECT_TRUE(draw(h, options, 300.0f, false).selected_whole);
        for (int i = 0; i < 10; ++i) draw(h, options, 200.0f, false);
        // Works both ways: with the option the tab is whole after narrowing from 300 to 200, and
        // without it the tab must be cut off, which shows that the option makes the difference.
        EXPECT_EQ(draw(h, options, 200.0f, false).selected_whole, keep);
    }
    for (const bool room : {false, true}) {
        SCOPED_TRACE(room ? "room for the scroll bar" : "no room for the scroll bar");
        GuiHarness h;
        const ix::TabBarOptions options{.keep_selected_in_view = true, .room_for_scroll_bar = room};
        // Tall content first, then short in the same child, so the scroll bar is there and then
        // goes away.
        for (int i = 0; i < 10; ++i) draw(h, options, 200.0f, true);
        const Seen tall = draw(h, options, 200.0f, true);
        for (int i = 0; i < 10; ++i) draw(h, options, 200.0f, false);
        const Seen short_content = draw(h, options, 200.0f, false);
        EXPECT_TRUE(tall.selected_whole && short_content.selected_whole);
        // With room kept, the end stays put. Without it, the bar grows by exactly one scroll bar's
        // width when the scroll bar goes.
        if (room) EXPECT_EQ(short_content.bar_end, tall.bar_end);
        else EXPECT_EQ(short_content.bar_end, tall.bar_end + ImGui::GetStyle().ScrollbarSize);
    }
}

// A second tooltip in a frame adds to the first: callers that would begin
// their own ask whether one is begun already. Each frame starts without one,
// also after a tooltip in the frame before and while another window is
// current.
TEST(ImguiCtx, TooltipBegunSaysWhetherThisFrameHasBegunATooltip) {
    GuiHarness h;
    // From the second frame on, the first check runs after a frame that did have a tooltip, so an
    // answer left over from it would fail there.
    for (int frame = 0; frame < 3; ++frame) {
        h.frame_in_window([] {
            EXPECT_FALSE(ix::tooltip_begun());
            { const ix::Tooltip tip; }
            // The guard is already closed at this point: the answer is about the frame, not about
            // a tooltip being open now.
            EXPECT_TRUE(ix::tooltip_begun());
            {
                const ix::Child inside("##inside", {50, 50});
                // The child is now the current window, and the answer must not depend on that.
                EXPECT_TRUE(ix::tooltip_begun());
            }
        });
    }
}
